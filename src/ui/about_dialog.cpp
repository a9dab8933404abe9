/*
 * Builds a fixed-size About dialog: the application icon at 32 by 32 beside the name label, with
 * an OK button below that accepts and closes it.
 */
#include "ui/about_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/resource_ids.h"
#include "ui/resources.h"

namespace vigilorix::ui {

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About Vigilorix Video Security"));
  setObjectName(QStringLiteral("aboutDialog"));
  auto* icon = new QLabel(this);
  icon->setPixmap(LoadIconResource(res::kIconApp).pixmap(32, 32));
  auto* name = new QLabel(QStringLiteral("Vigilorb Version 1.0"), this);
  name->setObjectName(QStringLiteral("aboutName"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addWidget(icon);
  row->addSpacing(12);
  row->addWidget(name, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);
  // The fixed size is the layout's preferred size, grown to at least 240 by 90.
  setFixedSize(sizeHint().expandedTo(QSize(240, 90)));
}

}  // namespace vigilorix::ui
