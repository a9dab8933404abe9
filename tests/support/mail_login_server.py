"""An SMTP server that requires a login, for the mail tests: aiosmtpd with
the Mailbox handler and AUTH PLAIN/LOGIN allowed without TLS. Every login
attempt is noted in auth.log beside the Maildir, so a test can tell whether a
password reached the server.

Usage: mail_login_server.py PORT MAILDIR USER PASSWORD [HOST]
"""
import os
import signal
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Mailbox
from aiosmtpd.smtp import AuthResult, LoginPassword


def main():
    port, maildir, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    host = sys.argv[5] if len(sys.argv) > 5 else "127.0.0.1"
    auth_log = os.path.join(os.path.dirname(os.path.abspath(maildir)), "auth.log")

    def authenticate(server, session, envelope, mechanism, auth_data):
        with open(auth_log, "a") as log:
            log.write(mechanism + "\n")
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode()
              and auth_data.password == password.encode())
        # handled=False lets the server answer a refusal with 535 itself.
        return AuthResult(success=ok, handled=False)

    controller = Controller(Mailbox(maildir), hostname=host, port=port,
                            authenticator=authenticate, auth_required=True,
                            auth_require_tls=False)
    controller.start()
    signal.sigwait({signal.SIGTERM, signal.SIGINT})
    controller.stop()
    return 0


if __name__ == "__main__":
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    sys.exit(main())
