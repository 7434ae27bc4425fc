// SPDX-License-Identifier: MIT
// The page's figures in headless Chromium on this machine: its weight, the time from navigation
// to the first figure, and the time to update on a keystroke. node measure.mjs FOLDER.
import { readdirSync, readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

const folder = process.argv[2];
process.env.QUORVIN_PAGE = join(folder, 'index.html');
const { openPage } = await import('./browser.mjs');

const LOADS = 15;
const KEYS = 400;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const quantile = (values, q) => [...values].sort((a, b) => a - b)[
  Math.min(values.length - 1, Math.floor(values.length * q))];
const ms = (value) => `${value.toFixed(2)} ms`;

let total = 0;
let totalGzip = 0;
for (const name of readdirSync(folder).sort()) {
  const bytes = readFileSync(join(folder, name));
  const gzip = gzipSync(bytes, { level: 9 }).length;
  total += bytes.length;
  totalGzip += gzip;
  console.log(`weight ${name}: ${bytes.length} B, ${gzip} B gzip'd`);
}
console.log(`FIGURE weight: ${total} B, ${totalGzip} B gzip'd (each file gzip'd on its own)`);

// Each load in a fresh browser, so nothing is cached from the one before.
const firsts = [];
for (let i = 0; i < LOADS; ++i) {
  const session = await openPage();
  await session.tab.waitForFunction(
    () => performance.getEntriesByName('quorvin-first-figure').length > 0);
  firsts.push(await session.tab.evaluate(
    () => performance.getEntriesByName('quorvin-first-figure')[0].startTime));
  await session.close();
}
console.log(`FIGURE first figure: median ${ms(median(firsts))}, slowest ${ms(Math.max(...firsts))}` +
  ` over ${LOADS} loads in a fresh browser`);

// And as a person meets it: a new tab of a browser already running.
const running = await openPage();
const tabs = [];
for (let i = 0; i < LOADS; ++i) {
  const tab = await running.browser.newPage();
  await tab.goto(`${running.url}#target=700MiB&duration=${600 + i}&container=mkv`);
  await tab.waitForFunction(() => performance.getEntriesByName('quorvin-first-figure').length > 0);
  tabs.push(await tab.evaluate(
    () => performance.getEntriesByName('quorvin-first-figure')[0].startTime));
  await tab.close();
}
await running.close();
console.log(`FIGURE first figure: median ${ms(median(tabs))}, slowest ${ms(Math.max(...tabs))}` +
  ` over ${LOADS} new tabs of a running browser (load average ${loadavg()[0].toFixed(1)} on ` +
  `${cpus().length} cores)`);

// Keystrokes into the running time: each a real key event, the page's whole update timed.
const session = await openPage();
const { tab } = session;
await tab.click('#duration', { clickCount: 3 });
await tab.keyboard.type('1:32:1');
await tab.evaluate(() => performance.clearMeasures('quorvin-update'));
const roundTrips = [];
for (let i = 0; i < KEYS; ++i) {
  const started = performance.now();
  await tab.keyboard.press(i % 2 === 0 ? String(i % 10) : 'Backspace');
  roundTrips.push(performance.now() - started);
}
const updates = await tab.evaluate(
  () => performance.getEntriesByName('quorvin-update').map((e) => e.duration));
await session.close();
console.log(`FIGURE keystroke update: median ${ms(median(updates))}, 95th percentile ` +
  `${ms(quantile(updates, 0.95))} over ${updates.length} keystrokes (the page's work); key ` +
  `event sent to handled through DevTools: median ${ms(median(roundTrips))}`);
