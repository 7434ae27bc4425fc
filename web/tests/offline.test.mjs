// SPDX-License-Identifier: MIT
// The page works from file:// with the network cut off, and from a static host, asking for
// nothing but its own files.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { basename, dirname, join } from 'node:path';
import { test } from 'node:test';
import { openPage, page, runCalc, shown } from './browser.mjs';

const FRAGMENT = 'duration=1:32:10&target=700MiB&audio-track=192&audio-track=96:ac3&container=mkv';
const OPTIONS = ['--duration', '1:32:10', '--target', '700MiB', '--audio-track', '192',
  '--audio-track', '96:ac3', '--container', 'mkv'];
const FILES = ['index.html', 'style.css', 'planner.js', 'app.js'];

async function opensWithItsFigures(options) {
  const session = await openPage({ fragment: FRAGMENT, ...options });
  try {
    const shownNow = await shown(session.tab);
    assert.equal(shownNow.state, 'planned', shownNow.message);
    assert.equal(shownNow.working, runCalc(OPTIONS).out);
    assert.deepEqual(session.outside, []);
    assert.deepEqual(session.failures, []);
    const asked = session.requests.map((url) => basename(new URL(url).pathname)).sort();
    assert.deepEqual(asked, [...FILES].sort());
  } finally {
    await session.close();
  }
}

test('FromFileWithoutNetwork', async () => {
  await opensWithItsFigures({});
});

test('FromAStaticHost', async () => {
  const folder = dirname(page);
  const server = createServer(async (request, response) => {
    const name = basename(new URL(request.url, 'http://host').pathname) || 'index.html';
    try {
      const body = await readFile(join(folder, FILES.includes(name) ? name : 'missing'));
      const type = { html: 'text/html', css: 'text/css', js: 'text/javascript' }[name.split('.').pop()];
      response.writeHead(200, { 'Content-Type': `${type}; charset=utf-8` });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    const url = `http://127.0.0.1:${server.address().port}/index.html`;
    await opensWithItsFigures({ url, offline: false });
  } finally {
    server.close();
  }
});
