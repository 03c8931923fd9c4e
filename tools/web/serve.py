#!/usr/bin/env python3
"""Serves a folder on 127.0.0.1 as `python3 -m http.server` does, with the same first line
("Serving HTTP on 127.0.0.1 port N ...") and the same request log on standard error. With
--isolated every response also carries the two headers that make a page cross-origin
isolated (Cross-Origin-Opener-Policy: same-origin, Cross-Origin-Embedder-Policy:
require-corp), which the browser asks before it gives the page shared memory: the web page
then loads its threaded module.

  tools/web/serve.py [--isolated] [--bind ADDRESS] [--directory DIR] [PORT]   (PORT 0: any free one)
"""
import argparse
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    isolated = False

    def end_headers(self):
        if self.isolated:
            self.send_header('Cross-Origin-Opener-Policy', 'same-origin')
            self.send_header('Cross-Origin-Embedder-Policy', 'require-corp')
        super().end_headers()


def main():
    parser = argparse.ArgumentParser(description='Serves a folder over HTTP on one address.')
    parser.add_argument('--isolated', action='store_true', help='send the cross-origin isolation headers')
    parser.add_argument('--bind', default='127.0.0.1', help='the address to listen on (default 127.0.0.1)')
    parser.add_argument('--directory', default='.', help='the folder to serve (default: the current one)')
    parser.add_argument('port', nargs='?', type=int, default=8000, help='the port (default 8000; 0: any free one)')
    args = parser.parse_args()

    Handler.isolated = args.isolated
    handler = functools.partial(Handler, directory=args.directory)
    with http.server.ThreadingHTTPServer((args.bind, args.port), handler) as server:
        host, port = server.server_address[:2]
        print(f'Serving HTTP on {host} port {port} (http://{host}:{port}/) ...', flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
