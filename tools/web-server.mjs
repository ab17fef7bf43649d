// tools/web-server.mjs ROOT [PORT]: serves the folder ROOT on the machine's own loopback address
// (PORT, or a free one when 0 or left out) and prints the page's address as its first line. Only
// files inside ROOT are served; anything else is a 404. Used by tools/serve-web and the browser
// tests.
//
// A file with a precompressed copy beside it (FILE.br, FILE.gz, written by tools/build-web) is
// sent as that copy when the request's Accept-Encoding takes it, brotli first. Every answer says
// its Content-Length (a loading page can show real progress), an ETag and Last-Modified, and a
// request that names the current ETag (If-None-Match) or a date not before the file's
// (If-Modified-Since) gets 304 Not Modified with no body.
import { createReadStream, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { networkInterfaces } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { format } from 'node:url';

const root = resolve(process.argv[2] || '.');
const port = Number(process.argv[3] || 0);

const types = {
  '.html': 'text/html; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',  // the notices the page links
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',  // the browser compiles it while it downloads only with this type
  '.data': 'application/octet-stream',
  '.png': 'image/png',
};

// The file a request names, or null when it lies outside the root or is not a file.
function fileFor(url) {
  let path;
  try {
    // A request names a path, perhaps with a query after it.
    path = decodeURIComponent(url.split('?')[0]);
  } catch {
    return null;
  }
  if (path.endsWith('/')) path += 'index.html';
  const file = normalize(join(root, path));
  if (file !== root && !file.startsWith(root + sep)) return null;
  try {
    return statSync(file).isFile() ? file : null;
  } catch {
    return null;
  }
}

const encodings = [['br', '.br'], ['gzip', '.gz']];

// The encodings a request's Accept-Encoding takes (those with a q of 0 refused).
function acceptedEncodings(header) {
  const accepted = new Set();
  for (const part of String(header || '').split(',')) {
    const [name, ...parameters] = part.trim().toLowerCase().split(';');
    const q = parameters.map((p) => p.trim()).find((p) => p.startsWith('q='));
    if (name && !(q && Number(q.slice(2)) === 0)) accepted.add(name);
  }
  return accepted;
}

// What to send for a file: the file itself or its best precompressed copy the client takes.
function variantFor(file, request) {
  const accepted = acceptedEncodings(request.headers['accept-encoding']);
  for (const [encoding, suffix] of encodings) {
    if (!accepted.has(encoding)) continue;
    try {
      const stat = statSync(file + suffix);
      if (stat.isFile()) return { path: file + suffix, stat, encoding };
    } catch {
      // no copy in this encoding
    }
  }
  return { path: file, stat: statSync(file), encoding: null };
}

// The ETag names the bytes sent: the copy's size and time, and its encoding.
function entityTag(variant) {
  const { size, mtimeMs } = variant.stat;
  return `"${size.toString(16)}-${Math.floor(mtimeMs).toString(16)}` +
    `${variant.encoding ? '-' + variant.encoding : ''}"`;
}

function notModified(request, tag, modified) {
  const tags = request.headers['if-none-match'];
  if (tags) return tags.split(',').some((t) => t.trim().replace(/^W\//, '') === tag || t.trim() === '*');
  const since = Date.parse(request.headers['if-modified-since'] || '');
  return !Number.isNaN(since) && Math.floor(modified.getTime() / 1000) * 1000 <= since;
}

const server = createServer((request, response) => {
  const file = request.method === 'GET' || request.method === 'HEAD' ? fileFor(request.url) : null;
  if (!file) {
    response.writeHead(404, { 'content-type': 'text/plain' });
    response.end('not found\n');
    return;
  }
  const variant = variantFor(file, request);
  const tag = entityTag(variant);
  const headers = {
    'cache-control': 'no-cache',  // kept, but asked about again on every visit
    'etag': tag,
    'last-modified': variant.stat.mtime.toUTCString(),
    'vary': 'Accept-Encoding',
  };
  if (notModified(request, tag, variant.stat.mtime)) {
    response.writeHead(304, headers);
    response.end();
    return;
  }
  headers['content-type'] = types[extname(file)] || 'application/octet-stream';
  headers['content-length'] = variant.stat.size;
  if (variant.encoding) headers['content-encoding'] = variant.encoding;
  response.writeHead(200, headers);
  if (request.method === 'HEAD') response.end();
  else createReadStream(variant.path).pipe(response);
});

// The page is for this machine only: the server listens on its IPv4 loopback interface.
const loopback = Object.values(networkInterfaces()).flat()
  .find((face) => face.internal && face.family === 'IPv4');
if (!loopback) {
  console.error('web-server: this machine has no IPv4 loopback interface');
  process.exit(1);
}
server.listen(port, loopback.address, () => {
  const { address, port: bound } = server.address();
  console.log(format({ protocol: 'http', hostname: address, port: bound, pathname: '/' }));
});
for (const signal of ['SIGINT', 'SIGTERM'])
  process.on(signal, () => server.close(() => process.exit(0)));
