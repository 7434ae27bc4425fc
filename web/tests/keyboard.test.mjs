// SPDX-License-Identifier: MIT
// The page by keyboard alone: Tab reaches every control in order with its focus shown, tracks
// come and go with Enter, the language changes, the figure is copied; and the browser's
// language picks the page's.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openPage, runCalc, shown } from './browser.mjs';

// The control that has the focus, and whether its outline shows.
const focused = (tab) => tab.evaluate(() => {
  const element = document.activeElement;
  const style = getComputedStyle(element);
  return {
    id: element.id || element.className,
    outline: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2,
  };
});

async function tabTo(tab, id, limit = 60) {
  for (let i = 0; i < limit; ++i) {
    await tab.keyboard.press('Tab');
    if ((await focused(tab)).id === id) return;
  }
  assert.fail(`Tab never reached #${id}`);
}

test('TabReachesEveryControlWithItsFocusShown', async () => {
  const session = await openPage();
  try {
    const { tab } = session;
    // What Tab should visit: every visible control, one radio a group (the checked one).
    const expected = await tab.evaluate(() => [...document.querySelectorAll(
      'input, select, button, [tabindex="0"]')]
      .filter((e) => e.offsetParent !== null && !e.disabled && (e.type !== 'radio' || e.checked))
      .map((e) => e.id || e.className));
    const visited = [];
    for (let i = 0; i < expected.length; ++i) {
      await tab.keyboard.press('Tab');
      const now = await focused(tab);
      assert.ok(now.outline, `no visible focus on ${now.id}`);
      visited.push(now.id);
    }
    assert.deepEqual(visited, expected);
  } finally {
    await session.close();
  }
});

test('TracksLanguageAndCopyByKeyboard', async () => {
  const session = await openPage({ fragment: 'target=700MiB&duration=600&container=none' });
  try {
    const { tab } = session;
    await tabTo(tab, 'add-track');
    await tab.keyboard.press('Enter');
    assert.equal((await focused(tab)).id, 'track-1-value');
    await tab.keyboard.type('128');
    let page = await shown(tab);
    assert.equal(page.working, runCalc(['--target', '700MiB', '--duration', '600',
      '--audio-track', '128', '--container', 'none']).out);

    await tabTo(tab, 'remove', 6);
    await tab.keyboard.press('Enter');
    assert.equal((await focused(tab)).id, 'add-track');
    page = await shown(tab);
    assert.equal(page.working, runCalc(['--target', '700MiB', '--duration', '600',
      '--container', 'none']).out);

    // Arrow keys move a radio group's choice.
    await tab.focus('input[name=solve][value=video]');
    await tab.keyboard.press('ArrowDown');
    assert.equal(await tab.$eval('input[name=solve]:checked', (e) => e.value), 'size');
    await tab.keyboard.press('ArrowUp');

    await tab.focus('#lang');
    await tab.keyboard.press('ArrowDown');
    assert.equal(await tab.evaluate(() => document.documentElement.lang), 'it');
    assert.equal(await tab.$eval('h1', (e) => e.textContent), 'Pianificatore Quorvin');

    await tabTo(tab, 'copy-figure');
    await tab.keyboard.press('Enter');
    await tab.waitForFunction(() => document.getElementById('copied').textContent !== '');
    assert.equal(await tab.$eval('#copied', (e) => e.textContent), 'Copiato.');
  } finally {
    await session.close();
  }
});

for (const [browserLanguage, heading] of [['it-IT', 'Pianificatore Quorvin'],
  ['en-US', 'Quorvin planner'], ['de-DE', 'Quorvin planner']]) {
  test(`BrowserLanguage.${browserLanguage}`, async () => {
    const session = await openPage({ language: browserLanguage });
    try {
      assert.equal(await session.tab.$eval('h1', (e) => e.textContent), heading);
    } finally {
      await session.close();
    }
  });
}

// Texts that are the same words in Italian.
const SHARED = ['Video', 'Codec', 'kbit/s', 'Bitrate (kbit/s)'];

test('ItalianLeavesNoEnglishText', async () => {
  const session = await openPage({
    fragment: 'target=700MiB&duration=600&audio-track=128&audio-bytes=1000&container=mkv' });
  try {
    const { tab } = session;
    const texts = () => tab.evaluate(() => [document.title,
      ...[...document.querySelectorAll('[data-t], label, legend, button, #headline-label')]
        .map((e) => e.textContent.trim()),
      ...[...document.querySelectorAll('[aria-label]')].map((e) => e.getAttribute('aria-label'))]);
    for (const solve of ['video', 'size', 'duration']) {
      await tab.click(`input[name=solve][value=${solve}]`);
      await tab.select('#lang', 'en');
      const english = await texts();
      await tab.select('#lang', 'it');
      const italian = await texts();
      assert.equal(italian.length, english.length);
      assert.deepEqual(english.filter((t, i) => t && t === italian[i] && !SHARED.includes(t)),
        [], solve);
    }
  } finally {
    await session.close();
  }
});
