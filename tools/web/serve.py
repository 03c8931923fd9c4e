#!/usr/bin/env python3
"""Serves a folder on 127.0.0.1 for the web page; standard error as `python3 -m http.server`'s.
- Only what a page's files need: a regular file inside the folder (a link only where it stays
  inside), a folder's index.html, never a listing; a path that cannot name a file there (a NUL or
  other control character, "..", a bad %-escape) is answered with 400.
- Every response carries the page's Content-Security-Policy (--no-policy for another page);
  --isolated adds the two headers that make the page cross-origin isolated, so that it gets
  shared memory and loads its threaded module (docs/platforms.md, The threaded build).
- A port that is taken or out of range, or a folder that is not there: one line, exit 2.

  tools/web/serve.py [--isolated] [--no-policy] [--bind ADDRESS] [--directory DIR] [PORT]   (PORT 0: any free one)
"""
import argparse
import email.utils
import http
import http.server
import mimetypes
import os
import shutil
import stat
import sys
import urllib.parse

PROGRAM = os.path.basename(sys.argv[0])

# The page's own policy, as its meta tag states it (app/web/index.html): its scripts and style
# from its own folder, WebAssembly compiled, its fetches and workers its own, no image but the
# empty icon's data: address, no plugin, no form sent anywhere; and, which only a header can
# say, the page framed by no other.
PAGE_POLICY = ("default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; connect-src 'self'; "
               "worker-src 'self'; img-src data:; base-uri 'none'; form-action 'none'")
CONTENT_SECURITY_POLICY = PAGE_POLICY + "; frame-ancestors 'none'"


def is_control(c):
    return ord(c) < 0x20 or 0x7f <= ord(c) < 0xa0


def escaped(text):
    """Text for a terminal or a log: its control characters (C0, DEL, C1) written as escapes."""
    return ''.join(f'\\x{ord(c):02x}' if is_control(c) else c for c in text)


def quoted(value):
    """A value for a message: in single quotes, escaped."""
    return "'" + escaped(value) + "'"


class BadPath(Exception):
    pass


def path_names(target):
    """The names of a request's path, %-escapes undone; BadPath when it cannot name a file."""
    raw = target.split('?', 1)[0].split('#', 1)[0]
    if not raw.startswith('/'):
        raise BadPath('not a path')
    try:
        path = urllib.parse.unquote(raw, encoding='utf-8', errors='strict')
    except UnicodeDecodeError:
        raise BadPath('not UTF-8') from None
    if any(is_control(c) for c in path):
        raise BadPath('a control character')
    names = [name for name in path.split('/') if name not in ('', '.')]
    if '..' in names:
        raise BadPath('".."')
    return names, path.endswith('/')


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = 'serve.py'
    root = '.'  # the served folder, resolved
    isolated = False
    policy = True

    def end_headers(self):
        if self.policy:
            self.send_header('Content-Security-Policy', CONTENT_SECURITY_POLICY)
        if self.isolated:
            self.send_header('Cross-Origin-Opener-Policy', 'same-origin')
            self.send_header('Cross-Origin-Embedder-Policy', 'require-corp')
        super().end_headers()

    def log_message(self, format, *args):
        # As http.server logs, a request's own control characters escaped.
        sys.stderr.write(f'{self.address_string()} - - [{self.log_date_time_string()}] {escaped(format % args)}\n')

    def do_GET(self):
        self.answer(with_body=True)

    def do_HEAD(self):
        self.answer(with_body=False)

    def inside(self, path):
        return path == self.root or path.startswith(self.root + os.sep)

    def open_file(self, path):
        """The regular file at path (links resolved) when it is inside the folder: a descriptor
        and its status, or None. What is opened is checked to be what was looked at."""
        real = os.path.realpath(path)
        if not self.inside(real):
            return None
        try:
            named = os.stat(real, follow_symlinks=False)
            if not stat.S_ISREG(named.st_mode):
                return None
            descriptor = os.open(real, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | getattr(os, 'O_NOCTTY', 0))
        except OSError:
            return None
        status = os.fstat(descriptor)
        if (status.st_dev, status.st_ino) != (named.st_dev, named.st_ino) or not stat.S_ISREG(status.st_mode):
            os.close(descriptor)
            return None
        return descriptor, status

    def answer(self, with_body):
        try:
            names, slash = path_names(self.path)
        except BadPath as why:
            self.send_error(http.HTTPStatus.BAD_REQUEST, f'Bad path ({why})')
            return
        path = os.path.join(self.root, *names)
        real = os.path.realpath(path)
        if not self.inside(real):
            self.send_error(http.HTTPStatus.NOT_FOUND, 'File not found')
            return
        if os.path.isdir(real):
            if not slash:
                # As any server does, so that the folder's own relative names resolve inside it.
                parts = urllib.parse.urlsplit(self.path)
                self.send_response(http.HTTPStatus.MOVED_PERMANENTLY)
                self.send_header('Location', urllib.parse.urlunsplit(('', '', parts.path + '/', parts.query, '')))
                self.send_header('Content-Length', '0')
                self.end_headers()
                return
            path = os.path.join(path, 'index.html')
        elif slash:
            self.send_error(http.HTTPStatus.NOT_FOUND, 'File not found')
            return
        opened = self.open_file(path)
        if opened is None:
            self.send_error(http.HTTPStatus.NOT_FOUND, 'File not found')
            return
        descriptor, status = opened
        with os.fdopen(descriptor, 'rb') as file:
            self.send_response(http.HTTPStatus.OK)
            self.send_header('Content-Type', self.content_type(path))
            self.send_header('Content-Length', str(status.st_size))
            self.send_header('Last-Modified', email.utils.formatdate(status.st_mtime, usegmt=True))
            self.end_headers()
            if with_body:
                try:
                    shutil.copyfileobj(file, self.wfile)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the reader took what it wanted

    @staticmethod
    def content_type(path):
        return mimetypes.guess_type(path)[0] or 'application/octet-stream'


def port_number(text):
    """The port of the command line, or None after its line."""
    if not text.isascii() or not text.isdigit():
        print(f'{PROGRAM}: the port must be a number from 0 to 65535, not {quoted(text)}', file=sys.stderr)
        return None
    if int(text) > 65535:
        print(f'{PROGRAM}: port {int(text)} is out of range (0 to 65535)', file=sys.stderr)
        return None
    return int(text)


class Parser(argparse.ArgumentParser):
    def error(self, message):
        print(f'{PROGRAM}: {message}', file=sys.stderr)
        sys.exit(2)


def main():
    parser = Parser(description='Serves a folder over HTTP on one address.')
    parser.add_argument('--isolated', action='store_true', help='send the cross-origin isolation headers')
    parser.add_argument('--no-policy', action='store_true',
                        help="send no Content-Security-Policy (for a page other than ours)")
    parser.add_argument('--bind', default='127.0.0.1', help='the address to listen on (default 127.0.0.1)')
    parser.add_argument('--directory', default='.', help='the folder to serve (default: the current one)')
    parser.add_argument('port', nargs='?', default='8000', help='the port (default 8000; 0: any free one)')
    args = parser.parse_args()

    port = port_number(args.port)
    if port is None:
        return 2
    if not os.path.isdir(args.directory):
        print(f'{PROGRAM}: cannot serve {quoted(args.directory)}: there is no such folder', file=sys.stderr)
        return 2
    Handler.root = os.path.realpath(args.directory)
    Handler.isolated = args.isolated
    Handler.policy = not args.no_policy
    try:
        server = http.server.ThreadingHTTPServer((args.bind, port), Handler)
    except OSError as error:
        reason = error.strerror or str(error)
        print(f'{PROGRAM}: cannot listen on {quoted(args.bind)} port {port}: {reason}', file=sys.stderr)
        return 2
    with server:
        host, port = server.server_address[:2]
        print(f'Serving HTTP on {host} port {port} (http://{host}:{port}/) ...', flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
