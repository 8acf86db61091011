#!/usr/bin/env python3
"""A small HTTP(S) server for the update tests.

Serves the files of --root. routes.json in that folder may give a path a
behaviour: {"/a": {"mode": "no-length" | "truncate" | "stall"},
"/b": {"redirect": "<address>"}, "/c": {"status": 404}}. It is read on every
request, so a test can change it while the server runs. The port it listens
on (on 127.0.0.1) is written to --port-file once it accepts connections.
"""

import argparse
import http.server
import json
import os
import ssl
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--root', required=True)
    parser.add_argument('--port-file', required=True)
    parser.add_argument('--cert')
    parser.add_argument('--key')
    options = parser.parse_args()
    context = None
    if options.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = 'HTTP/1.0'

        def log_message(self, *args):
            pass

        def route(self):
            try:
                with open(os.path.join(options.root, 'routes.json'), encoding='utf-8') as file:
                    return json.load(file).get(self.path.split('?')[0], {})
            except FileNotFoundError:
                return {}

        def do_GET(self):
            route = self.route()
            if 'redirect' in route:
                self.send_response(302)
                self.send_header('Location', route['redirect'])
                self.send_header('Content-Length', '0')
                self.end_headers()
                return
            if 'status' in route:
                self.send_error(route['status'])
                return
            file = os.path.normpath(os.path.join(options.root, self.path.split('?')[0].lstrip('/')))
            if not file.startswith(os.path.abspath(options.root)) or not os.path.isfile(file):
                self.send_error(404)
                return
            with open(file, 'rb') as handle:
                body = handle.read()
            mode = route.get('mode')
            self.send_response(200)
            self.send_header('Content-Type', 'application/octet-stream')
            if mode != 'no-length':
                self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            if mode == 'stall':
                self.wfile.flush()
                time.sleep(3600)
            elif mode == 'truncate':
                self.wfile.write(body[: len(body) // 2])
            else:
                for start in range(0, len(body), 16384):
                    self.wfile.write(body[start : start + 16384])

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            pass  # clients that give up (as the tests make them) are expected

        # The TLS handshake runs on the connection's own thread, so one slow
        # client does not hold up the others.
        def finish_request(self, request, client_address):
            if context is not None:
                request = context.wrap_socket(request, server_side=True)
            super().finish_request(request, client_address)

    server = Server(('127.0.0.1', 0), Handler)
    with open(options.port_file + '.tmp', 'w', encoding='utf-8') as file:
        file.write(str(server.server_address[1]))
    os.rename(options.port_file + '.tmp', options.port_file)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    threading.Event().wait()


if __name__ == '__main__':
    main()
