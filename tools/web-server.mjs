// tools/web-server.mjs ROOT [PORT]: serves the folder ROOT on the machine's own loopback address
// (PORT, or a free one when 0 or left out) and prints the page's address as its first line. Only
// files inside ROOT are served; anything else is a 404. Used by tools/serve-web and the browser
// tests.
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

const server = createServer((request, response) => {
  const file = request.method === 'GET' || request.method === 'HEAD' ? fileFor(request.url) : null;
  if (!file) {
    response.writeHead(404, { 'content-type': 'text/plain' });
    response.end('not found\n');
    return;
  }
  response.writeHead(200, {
    'content-type': types[extname(file)] || 'application/octet-stream',
    'cache-control': 'no-cache',
  });
  if (request.method === 'HEAD') response.end();
  else createReadStream(file).pipe(response);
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
