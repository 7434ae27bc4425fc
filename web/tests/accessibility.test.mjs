// SPDX-License-Identifier: MIT
// axe-core in the page, in each language and in each state a person meets: no violations.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { after, before, test } from 'node:test';
import { fillPlan, openPage } from './browser.mjs';

const axeSource = await readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'),
  'utf8');

const STATES = [
  { name: 'Planned', plan: { target: { preset: 'dvd-5' }, duration: '1:45:00', container: 'mkv',
    tracks: [{ value: '448', codec: 'ac3' }, { kind: 'audio-bytes', value: '9600000' }] } },
  { name: 'RefusedBesideAField', plan: { target: { number: '700X', unit: 'B' }, duration: '600' } },
  { name: 'RefusedNoRoom', plan: { target: { number: '1', unit: 'MB' }, duration: '1:00:00',
    tracks: [{ value: '320' }] } },
  { name: 'SolveSize', plan: { solve: 'size', video: { value: '1200' }, frames: '1500', fps: '25' } },
  { name: 'SolveDuration', plan: { solve: 'duration', target: { preset: 'cd-80' },
    video: { value: '2.5M' } } },
];

let session;
before(async () => {
  session = await openPage();
});
after(async () => {
  await session.close();
});

async function violations(tab) {
  await tab.evaluate(axeSource);
  return tab.evaluate(async () => {
    const result = await window.axe.run(document);
    return {
      passed: result.passes.map((p) => p.id),
      violations: result.violations.map((v) => ({
        id: v.id, impact: v.impact, help: v.help,
        nodes: v.nodes.map((n) => n.target.join(' ')),
      })),
    };
  });
}

for (const language of ['en', 'it']) {
  for (const state of STATES) {
    test(`${language}.${state.name}`, async () => {
      const { tab } = session;
      await tab.select('#lang', language);
      await fillPlan(tab, state.plan);
      const { passed, violations: found } = await violations(tab);
      console.log(`FIGURE axe ${language}.${state.name}: ${found.length} violations`);
      assert.deepEqual(found, []);
      // The checks that matter here ran and held.
      for (const rule of ['label', 'color-contrast', 'html-lang-valid', 'document-title']) {
        assert.ok(passed.includes(rule), `axe did not check ${rule}`);
      }
    });
  }
}
