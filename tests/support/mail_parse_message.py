"""Takes one received mail apart for the mail tests: writes its decoded
headers, text body and attachments as files into OUTDIR.

Usage: mail_parse_message.py MAILFILE OUTDIR
"""
import email
import email.policy
import os
import sys


def main():
    with open(sys.argv[1], "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    out = sys.argv[2]

    def put(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("utf-8"))

    for header in ("subject", "from", "to", "date", "message-id"):
        put(header, str(msg.get(header, "")))
    body = msg.get_body(preferencelist=("plain",))
    put("body", body.get_content() if body is not None else "")
    for index, part in enumerate(msg.iter_attachments()):
        put("attachment%d.name" % index, part.get_filename() or "")
        put("attachment%d.type" % index, part.get_content_type())
        put("attachment%d.data" % index, part.get_payload(decode=True) or b"")
    return 0


if __name__ == "__main__":
    sys.exit(main())
