// SPDX-License-Identifier: MIT
// Headless Chromium with the page opened from file://, networking cut off, and quorvin-calc for
// the answers the page must match.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

export const page = process.env.QUORVIN_PAGE && resolve(process.env.QUORVIN_PAGE);
export const calc = process.env.QUORVIN_CALC;

function findChromium() {
  if (process.env.QUORVIN_CHROMIUM) return process.env.QUORVIN_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
    if (found.status === 0) return found.stdout.trim();
  }
  return '';
}

function need(condition, message) {
  if (!condition) {
    console.error(message);
    process.exit(1);
  }
}

export const pageUrl = () => pathToFileURL(page).href;

// The browser, and a tab on the page with every request outside file:// recorded and refused.
export async function openPage({ fragment = '', language = 'en-GB', url = pageUrl(),
  offline = true } = {}) {
  need(page && existsSync(page), `the page is not built (${page}): run make web`);
  const executablePath = findChromium();
  need(executablePath, 'Chromium is not installed: run make deps-test');
  const profile = mkdtempSync(join(tmpdir(), 'quorvin-web-'));
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-quic', '--disable-dev-shm-usage',
    `--lang=${language}`,
    `--user-data-dir=${profile}`];
  // Chromium refuses to start as root inside its sandbox; users are not root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  // Generous waits: CI's machine may be loaded with other tests.
  const browser = await puppeteer.launch({ executablePath, headless: true, args,
    env: { ...process.env, LANGUAGE: language }, timeout: 120000, protocolTimeout: 600000 });
  const tab = await browser.newPage();
  tab.setDefaultTimeout(120000);
  if (offline) {
    await tab.emulateNetworkConditions({ offline: true, download: 0, upload: 0, latency: 0 });
  }
  await tab.evaluateOnNewDocument((lang) => {
    Object.defineProperty(navigator, 'languages', { get: () => [lang] });
  }, language);
  const outside = [];
  const requests = [];
  const home = new URL('.', url).href;
  tab.on('request', (request) => {
    requests.push(request.url());
    if (!request.url().startsWith(home)) outside.push(request.url());
  });
  const failures = [];
  tab.on('pageerror', (error) => failures.push(String(error)));
  tab.on('console', (message) => {
    if (message.type() === 'error') failures.push(message.text());
  });
  await tab.goto(url + (fragment ? `#${fragment}` : ''));
  await tab.waitForFunction(() => document.body.dataset.state !== undefined);
  const close = async () => {
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return { browser, tab, outside, requests, failures, close, url };
}

// quorvin-calc plan with these options: its exit status, output and message.
export function runCalc(options, input) {
  need(calc && existsSync(calc), `quorvin-calc is not built (${calc})`);
  const run = spawnSync(calc, ['plan', ...options], { encoding: 'utf8', input });
  return { status: run.status, out: run.stdout, err: run.stderr };
}

// The message of quorvin-calc plan as the page shows it: the first line, without the program.
export function messageOf(err) {
  return err.split('\n')[0].replace(/^quorvin-calc plan: /, '');
}

// A plan as a person enters it: { solve, target: { preset } or { number, unit }, duration or
// frames, fps, tracks: [{ kind, value, codec, rate }], extra, container, margin,
// video: { kind, value } }. Text goes in with real key events.
export async function typeInto(tab, selector, value) {
  await tab.click(selector, { clickCount: 3 });
  await tab.keyboard.press('Backspace');
  if (value) await tab.type(selector, value);
}

export async function fillPlan(tab, plan) {
  await tab.click(`input[name=solve][value=${plan.solve ?? 'video'}]`);
  if (plan.target) {
    await tab.select('#target-kind', plan.target.preset ?? '');
    if (!plan.target.preset) {
      await tab.select('#target-unit', plan.target.unit ?? '');
      await typeInto(tab, '#target-number', plan.target.number);
    }
  }
  if (plan.frames !== undefined) {
    await tab.click('input[name=running][value=frames]');
    await typeInto(tab, '#frames', plan.frames);
  } else if (plan.duration !== undefined) {
    await tab.click('input[name=running][value=duration]');
    await typeInto(tab, '#duration', plan.duration);
  }
  await typeInto(tab, '#fps', plan.fps ?? '');
  while (await tab.$('#tracks .remove')) await tab.click('#tracks .remove');
  for (const track of plan.tracks ?? []) {
    await tab.click('#add-track');
    const n = (await tab.$$('#tracks > li')).length;
    await tab.select(`#track-${n}-kind`, track.kind ?? 'audio-track');
    await tab.select(`#track-${n}-codec`, track.codec ?? 'aac');
    await typeInto(tab, `#track-${n}-rate`, track.rate ?? '');
    await typeInto(tab, `#track-${n}-value`, track.value);
  }
  await typeInto(tab, '#extra-bytes', plan.extra ?? '');
  await tab.select('#container', plan.container ?? 'mp4');
  if ((plan.solve ?? 'video') !== 'size') await typeInto(tab, '#margin', plan.margin ?? '');
  if (plan.video) {
    if (plan.solve === 'size') await tab.select('#video-kind', plan.video.kind ?? 'video-kbps');
    await typeInto(tab, '#video-value', plan.video.value);
  }
}

// The same plan as quorvin-calc plan's options.
export function optionsOf(plan) {
  const options = [];
  if (plan.solve && plan.solve !== 'video') options.push(`--solve=${plan.solve}`);
  // An empty size is no target.
  if (plan.target && (plan.target.preset || plan.target.number)) {
    options.push(`--target=${plan.target.preset ?? plan.target.number + (plan.target.unit ?? '')}`);
  }
  if (plan.frames !== undefined) options.push(`--frames=${plan.frames}`);
  else if (plan.duration) options.push(`--duration=${plan.duration}`);
  if (plan.fps) options.push(`--fps=${plan.fps}`);
  for (const track of plan.tracks ?? []) {
    const codec = track.codec ?? 'aac';
    const value = track.rate ? `${track.value}:${codec}:${track.rate}` : `${track.value}:${codec}`;
    options.push(`--${track.kind ?? 'audio-track'}=${value}`);
  }
  if (plan.extra) options.push(`--extra-bytes=${plan.extra}`);
  options.push(`--container=${plan.container ?? 'mp4'}`);
  if (plan.margin) options.push(`--margin=${plan.margin}`);
  if (plan.video) options.push(`--${plan.video.kind ?? 'video-kbps'}=${plan.video.value}`);
  return options;
}

// What the page shows: its state, working, headline, general message, each field's message and
// the controls marked invalid.
export function shown(tab) {
  return tab.evaluate(() => ({
    state: document.body.dataset.state,
    stale: document.getElementById('figures').classList.contains('stale'),
    working: document.getElementById('working').textContent,
    headline: document.getElementById('headline').textContent,
    detail: document.getElementById('headline-detail').textContent,
    ffmpeg: document.getElementById('ffmpeg').textContent,
    message: document.getElementById('message').textContent,
    fieldMessages: [...document.querySelectorAll('form .error')]
      .filter((e) => e.textContent).map((e) => ({ id: e.id, text: e.textContent })),
    invalid: [...document.querySelectorAll('[aria-invalid=true]')].map((e) => e.id),
    hash: location.hash,
  }));
}
