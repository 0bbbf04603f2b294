// The page's static files over HTTPS on loopback, compressed as a web server would send
// them: node web-serve.js DIR CERT KEY PORT [SETTINGS]. Prints "serving https://127.0.0.1:PORT/"
// once it listens. The .wasm goes out with its MIME type, so the browser compiles it while it
// arrives. SETTINGS, a JSON file, is served as /settings.json (the game's settings: which
// service to use); without it that file is not found and the game keeps its built-in ones.
// For trying the page here and for its tests; a deployment uses any static web server.
'use strict';
const fs = require('fs');
const https = require('https');
const path = require('path');
const zlib = require('zlib');

const [dir, cert, key, port, settings] = process.argv.slice(2);
if (!dir || !cert || !key || !port) {
  console.error('usage: node web-serve.js DIR CERT KEY PORT [SETTINGS]');
  process.exit(2);
}
const root = path.resolve(dir);
const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream', '.json': 'application/json', '.png': 'image/png' };

const server = https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }, (req, res) => {
  const url = new URL(req.url, 'https://127.0.0.1');
  let rel = decodeURIComponent(url.pathname);
  if (rel.endsWith('/')) rel += 'index.html';
  const file = settings && rel === '/settings.json' ? path.resolve(settings) : path.resolve(root, '.' + rel);
  // Only files under the page's folder, never the compressed copies by their own name.
  const inside = file.startsWith(root + path.sep) || (settings && file === path.resolve(settings));
  if (!inside || file.endsWith('.gz') || req.method !== 'GET') {
    res.writeHead(req.method === 'GET' ? 404 : 405).end();
    return;
  }
  fs.stat(file, (err, st) => {
    if (err || !st.isFile()) {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
      return;
    }
    const headers = { 'Content-Type': types[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-cache' };
    const gz = file + '.gz';
    const accepts = /\bgzip\b/.test(req.headers['accept-encoding'] || '');
    if (accepts && fs.existsSync(gz) && fs.statSync(gz).mtimeMs >= st.mtimeMs) {
      headers['Content-Encoding'] = 'gzip';
      headers['Content-Length'] = fs.statSync(gz).size;
      res.writeHead(200, headers);
      fs.createReadStream(gz).pipe(res);
    } else if (accepts) {
      headers['Content-Encoding'] = 'gzip';
      res.writeHead(200, headers);
      fs.createReadStream(file).pipe(zlib.createGzip({ level: 9 })).pipe(res);
    } else {
      headers['Content-Length'] = st.size;
      res.writeHead(200, headers);
      fs.createReadStream(file).pipe(res);
    }
  });
});
server.listen(Number(port), '127.0.0.1', () => console.log(`serving https://127.0.0.1:${port}/`));
