#!/usr/bin/env python3
"""A stand-in for the remote analysis service, on 127.0.0.1 only, for tests.

HTTP (http.server; HTTPS with --tls-cert) answers GET /service/registerfile.php, /service/register.php
and /service/unregister.php; FTP (pyftpdlib) takes uploads for one user, made
from the login register.php hands out. Both listen on ports the system picks.

The first line on standard output is JSON: the two ports and the login handed
out. Every request, login and stored file is appended as one line to the
event log. The servers end when standard input closes (the test went away)
or on SIGTERM.
"""

import argparse
import json
import logging
import os
import secrets
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True, help="event log, one line per event")
    parser.add_argument("--ftp-root", help="folder the FTP user uploads into; no FTP server without it")
    parser.add_argument("--ftp-rate", type=int, default=0, help="bytes a second the FTP server reads uploads at")
    parser.add_argument("--answer-file", help="served as register.php's answer instead of the login")
    parser.add_argument("--credentials-status", type=int, default=200, help="HTTP status of register.php")
    parser.add_argument("--tls-cert", help="serve HTTPS with this certificate (PEM, key included)")
    args = parser.parse_args()

    login = {
        "user": "u" + secrets.token_hex(4),
        "password": secrets.token_urlsafe(12),
        "hash": secrets.token_hex(8),
    }
    if args.answer_file:
        with open(args.answer_file, "rb") as f:
            answer = f.read()
    else:
        answer = json.dumps(login, separators=(",", ":")).encode()

    def event(*words):
        with LOCK, open(args.log, "a") as log:
            log.write(" ".join(str(w) for w in words) + "\n")

    class Handler(BaseHTTPRequestHandler):
        def do_GET(self):
            event("GET", self.path)
            if self.path.startswith("/service/register.php"):
                self.reply(args.credentials_status, answer)
            elif self.path.startswith(("/service/registerfile.php", "/service/unregister.php")):
                self.reply(200, b"OK")
            else:
                self.reply(404, b"not here")

        def reply(self, status, body):
            self.send_response(status)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *_):
            pass

    http = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if args.tls_cert:
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert)
        http.socket = context.wrap_socket(http.socket, server_side=True)
    threading.Thread(target=http.serve_forever, daemon=True).start()
    ports = {"http_port": http.server_address[1], "ftp_port": 0}

    if args.ftp_root:
        try:
            from pyftpdlib.authorizers import DummyAuthorizer
            from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
            from pyftpdlib.log import config_logging
            from pyftpdlib.servers import FTPServer
        except ImportError:
            print(json.dumps({"error": "pyftpdlib is not installed (Debian: python3-pyftpdlib)"}), flush=True)
            return 3
        config_logging(level=logging.CRITICAL)
        authorizer = DummyAuthorizer()
        authorizer.add_user(login["user"], login["password"], args.ftp_root, perm="elradfmwMT")

        class Ftp(FTPHandler):
            def on_login(self, username):
                event("LOGIN", username)

            def on_login_failed(self, username, password):
                event("LOGIN-FAILED", username)

            def on_file_received(self, file):
                event("STORED", os.path.basename(file), os.path.getsize(file))

            def on_incomplete_file_received(self, file):
                event("INCOMPLETE", os.path.basename(file))

        Ftp.authorizer = authorizer
        if args.ftp_rate > 0:
            class Throttled(ThrottledDTPHandler):
                read_limit = args.ftp_rate
            Ftp.dtp_handler = Throttled
        ftp = FTPServer(("127.0.0.1", 0), Ftp)
        threading.Thread(target=ftp.serve_forever, kwargs={"handle_exit": False}, daemon=True).start()
        ports["ftp_port"] = ftp.address[1]

    print(json.dumps({**ports, **login}), flush=True)
    sys.stdin.read()
    return 0


if __name__ == "__main__":
    sys.exit(main())
