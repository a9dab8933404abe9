"""An SMTP server that requires a login, for the mail tests: aiosmtpd with
the Mailbox handler and AUTH PLAIN/LOGIN allowed without TLS. Every login
attempt is noted in auth.log beside the Maildir, so a test can tell whether a
password reached the server.

Usage: mail_login_server.py PORT MAILDIR USER PASSWORD [HOST [RULE]]

RULE "tls-before-login": the server takes a login only over TLS and has no
TLS, so it lists no AUTH and answers MAIL with 530 5.7.0, as servers that
hide AUTH until STARTTLS do. RULE "refuse-recipient": no login needed, and
RCPT to any address whose local part is "nobody" gets 550 5.1.1.
"""
import os
import signal
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Mailbox
from aiosmtpd.smtp import AuthResult, LoginPassword


class RefusingMailbox(Mailbox):
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.split("@")[0].lower() == "nobody":
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"


def main():
    port, maildir, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    host = sys.argv[5] if len(sys.argv) > 5 else "127.0.0.1"
    rule = sys.argv[6] if len(sys.argv) > 6 else "login"
    auth_log = os.path.join(os.path.dirname(os.path.abspath(maildir)), "auth.log")

    def authenticate(server, session, envelope, mechanism, auth_data):
        with open(auth_log, "a") as log:
            log.write(mechanism + "\n")
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode()
              and auth_data.password == password.encode())
        # handled=False lets the server answer a refusal with 535 itself.
        return AuthResult(success=ok, handled=False)

    handler = RefusingMailbox(maildir) if rule == "refuse-recipient" else Mailbox(maildir)
    controller = Controller(handler, hostname=host, port=port,
                            authenticator=authenticate, auth_required=rule != "refuse-recipient",
                            auth_require_tls=rule == "tls-before-login")
    controller.start()
    signal.sigwait({signal.SIGTERM, signal.SIGINT})
    controller.stop()
    return 0


if __name__ == "__main__":
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    sys.exit(main())
