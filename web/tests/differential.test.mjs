// SPDX-License-Identifier: MIT
// Random plans opened in the page by their fragment and answered by quorvin-calc plan --batch
// --json: every whole-number figure byte-identical, running times equal, messages the same.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openPage, runCalc } from './browser.mjs';

const PLANS = Number(process.env.QUORVIN_WEB_PLANS || 3000);
// Each batch run shares one margin and one extra size.
const GROUPS = [['0', '0'], ['1.5', '250KiB'], ['5', '12345'], ['0.25', '1MB']];
const RATES = ['25', '24000/1001', '23.976', '29.97', '30', '50', '60000/1001', '12.5', '60'];
const UNITS = [['B', 1], ['kB', 1e3], ['KiB', 1024], ['MB', 1e6], ['MiB', 2 ** 20], ['GB', 1e9],
  ['GiB', 2 ** 30]];

// A small fixed-seed generator, so a failure comes back with the same plans.
function generator(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (lo, hi) => lo + Math.floor(next() * (hi - lo + 1));
  const pick = (list) => list[int(0, list.length - 1)];
  return { next, int, pick };
}

function randomPlan(r, presets, containers, codecs) {
  const seconds = r.pick([r.int(1, 600), r.int(600, 4 * 3600), r.int(1, 20000)]);
  const ms = r.next() < 0.3 ? `.${String(r.int(0, 999)).padStart(3, '0')}` : '';
  const duration = r.next() < 0.5
    ? `${seconds}${ms}`
    : `${Math.floor(seconds / 3600)}:${String(Math.floor(seconds / 60) % 60).padStart(2, '0')}:` +
      `${String(seconds % 60).padStart(2, '0')}${ms}`;
  let target;
  const kind = r.next();
  if (kind < 0.15) {
    target = r.pick(presets);
  } else if (kind < 0.95) {
    // From 20 kB/s to 2.5 MB/s of running time, in a unit that keeps the number from 1.
    const bytes = seconds * r.int(20000, 2500000);
    const [unit, size] = r.pick(UNITS.filter(([, size]) => bytes / size >= 1));
    const places = r.int(0, 2);
    target = `${(bytes / size).toFixed(places)}${unit}`;
  } else {
    target = `${r.int(1, 900)}kB`; // mostly too small for any video
  }
  const tracks = [];
  for (let i = r.int(0, 3); i > 0; --i) {
    const codec = r.pick(codecs);
    const rate = r.next() < 0.2 ? `:${r.pick(['44100', '48000', '32000', '96000'])}` : '';
    tracks.push(`${r.pick([32, 64, 96, 128, 160, 192, 256, 320, 448, 640])}:${codec}${rate}`);
  }
  if (r.next() < 0.01) tracks.push('128:aac:5'); // refused: not a sample rate
  return { target, duration, tracks, container: r.pick(containers), fps: r.pick(RATES) };
}

let session;
before(async () => {
  session = await openPage();
});
after(async () => {
  await session.close();
});

test('RandomPlansMatchTheBatch', async () => {
  const { tab } = session;
  const containers = await tab.$$eval('#container option', (o) => o.map((x) => x.value));
  const presets = await tab.$$eval('#target-kind option', (o) => o.map((x) => x.value)
    .filter(Boolean));
  // Each track's codec chooser is filled from the planner's list.
  await tab.click('#add-track');
  const trackCodecs = await tab.$$eval('#tracks li:last-child .codec option',
    (o) => o.map((x) => x.value));
  assert.ok(trackCodecs.includes('aac'));

  const r = generator(20261222);
  let compared = 0;
  let refused = 0;
  for (const [index, [margin, extra]] of GROUPS.entries()) {
    const count = Math.ceil(PLANS / GROUPS.length);
    const plans = Array.from({ length: count }, () => randomPlan(r, presets, containers, trackCodecs));
    const lines = plans.map((p) => [p.target, p.duration, p.tracks.join(',') || '-', p.container,
      p.fps].join('\t'));
    const batch = runCalc(['--batch', '--json', `--margin=${margin}`, `--extra-bytes=${extra}`],
      `${lines.join('\n')}\n`);
    const answers = batch.out.trimEnd().split('\n');
    assert.equal(answers.length, plans.length, batch.err);

    const fragments = plans.map((p) => [`target=${p.target}`, `duration=${p.duration}`,
      `fps=${encodeURIComponent(p.fps).replace(/%2F/g, '/')}`,
      ...p.tracks.map((t) => `audio-track=${t}`), `extra-bytes=${extra}`,
      `container=${p.container}`, `margin=${margin}`].join('&'));
    const shown = await tab.evaluate(async (list) => {
      const out = [];
      for (const fragment of list) {
        const changed = new Promise((resolve) => addEventListener('hashchange', resolve,
          { once: true }));
        location.hash = fragment;
        await changed;
        out.push({
          state: document.body.dataset.state,
          working: document.getElementById('working').textContent,
          message: document.getElementById('message').textContent,
          fields: [...document.querySelectorAll('form .error')].map((e) => e.textContent)
            .filter(Boolean),
        });
      }
      return out;
    }, fragments);

    for (let i = 0; i < plans.length; ++i) {
      const where = `group ${index} plan ${i}: ${lines[i]}`;
      const answer = answers[i];
      const page = shown[i];
      const error = JSON.parse(answer).error;
      if (error !== undefined) {
        ++refused;
        assert.equal(page.state, 'refused', where);
        if (page.message) assert.equal(page.message, error, where);
        else assert.ok(page.fields.length === 1 && page.fields[0].endsWith(`: ${error}`),
          `${where}: ${JSON.stringify(page.fields)} for ${error}`);
        continue;
      }
      assert.equal(page.state, 'planned', `${where}: ${page.message} ${page.fields}`);
      const line = (label) => {
        const found = page.working.split('\n').find((l) => l.slice(0, 12).trim() === label);
        assert.ok(found, `${where}: no ${label} line`);
        return found.slice(12);
      };
      const figure = (key) => answer.match(new RegExp(`"${key}":([0-9.e+-]+)`))[1];
      const lead = (label) => line(label).match(/^[0-9]+/)[0];
      assert.equal(lead('target'), figure('target_bytes'), where);
      assert.equal(lead('margin'), figure('margin_bytes'), where);
      assert.equal(lead('audio'), figure('audio_bytes'), where);
      assert.equal(lead('extra'), figure('extra_bytes'), where);
      assert.equal(lead('overhead'), figure('overhead_bytes'), where);
      assert.equal(lead('video'), figure('video_bytes'), where);
      const rate = line('video rate').match(/^([0-9]+) bit\/s = ([0-9]+) kbit\/s$/);
      assert.equal(rate[1], figure('video_bps'), where);
      assert.equal(rate[2], figure('video_kbps'), where);
      assert.equal(Number(line('duration').replace(/ s$/, '')), Number(figure('duration_s')), where);
      ++compared;
    }
  }
  console.log(`FIGURE differential: ${compared + refused} plans, ${compared} planned and every ` +
    `figure equal, ${refused} refused with the same message`);
  assert.ok(compared > PLANS / 2);
  assert.ok(refused > 0);
  assert.deepEqual(session.outside, []);
});
