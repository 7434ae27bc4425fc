// SPDX-License-Identifier: MIT
// Plans typed into the page show quorvin-calc plan's own working and messages, byte for byte.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { fillPlan, messageOf, openPage, optionsOf, runCalc, shown, typeInto } from './browser.mjs';

const ROWS = [
  { name: 'ReadmeExample',
    plan: { target: { number: '200', unit: 'MiB' }, duration: '600', container: 'none',
      tracks: [{ value: '128' }] } },
  { name: 'ReadmePresetAc3',
    plan: { target: { preset: 'dvd-5' }, duration: '1:45:00', container: 'mkv',
      tracks: [{ value: '448', codec: 'ac3' }] } },
  { name: 'TwoTracksMkv',
    plan: { target: { number: '700', unit: 'MiB' }, duration: '1:32:10', container: 'mkv',
      tracks: [{ value: '192' }, { value: '96', codec: 'ac3' }] } },
  { name: 'FramesAtNtscMarginExtra',
    plan: { target: { number: '4.7', unit: 'GB' }, frames: '46500', fps: '24000/1001',
      tracks: [{ value: '640', codec: 'ac3' }, { value: '96', codec: 'opus', rate: '44100' }],
      extra: '250KiB', margin: '1.5', container: 'mkv' } },
  { name: 'MeasuredAudioBytes',
    plan: { target: { preset: 'discord-50mb' }, duration: '95:00', container: 'mp4',
      tracks: [{ value: '96', codec: 'opus' }, { kind: 'audio-bytes', value: '9600000' }] },
    ffmpeg: (bps) => `-b:v ${bps} -b:a:0 96000 -c:a:1 copy` },
  { name: 'NoAudioAt50Fps',
    plan: { target: { number: '10', unit: 'MB' }, duration: '59.5', fps: '50', container: 'webm' } },
  { name: 'SolveSizeFromRate',
    plan: { solve: 'size', video: { value: '1200' }, duration: '60', container: 'none' } },
  { name: 'SolveSizeFromBytes',
    plan: { solve: 'size', video: { kind: 'video-bytes', value: '1.2GB' }, duration: '1:30:00',
      tracks: [{ value: '128' }], container: 'mkv' } },
  { name: 'SolveDuration',
    plan: { solve: 'duration', target: { preset: 'cd-80' }, video: { value: '2.5M' },
      tracks: [{ value: '128', codec: 'opus' }], container: 'webm', margin: '2' } },
  { name: 'FiguresBeyondADoublesPrecision',
    plan: { target: { number: '9000', unit: 'TiB' }, duration: '1.001', container: 'none' } },
  { name: 'RefusedUnit',
    plan: { target: { number: '700X', unit: 'B' }, duration: '600', container: 'mp4' },
    field: 'target-error', invalid: 'target-number' },
  { name: 'RefusedSampleRate',
    plan: { target: { number: '700', unit: 'MiB' }, duration: '600',
      tracks: [{ value: '128', rate: '5' }] },
    field: 'track-1-error', invalid: 'track-1-value' },
  { name: 'RefusedFrameCount',
    plan: { target: { number: '700', unit: 'MiB' }, frames: '1.5', container: 'mkv' },
    field: 'frames-error', invalid: 'frames' },
  { name: 'RefusedVideoRateBelowOneKbps',
    plan: { solve: 'duration', target: { preset: 'cd-80' }, video: { value: '0.5' } },
    field: 'video-error', invalid: 'video-value' },
  { name: 'RefusedEmptySize',
    plan: { target: { number: '', unit: 'MiB' }, duration: '600', container: 'mp4' } },
  { name: 'RefusedNoRoomForVideo',
    plan: { target: { number: '1', unit: 'MB' }, duration: '1:00:00',
      tracks: [{ value: '320' }] } },
  { name: 'RefusedMissingRunningTime',
    plan: { target: { preset: 'cd-74' }, duration: '' } },
];

let session;
before(async () => {
  session = await openPage();
});
after(async () => {
  await session.close();
});

async function check(plan, field, ffmpeg, invalid) {
  const { tab } = session;
  await fillPlan(tab, plan);
  const page = await shown(tab);
  const cli = runCalc(optionsOf(plan));
  if (cli.status === 0) {
    assert.equal(page.state, 'planned', page.message);
    assert.equal(page.working, cli.out);
    assert.deepEqual(page.fieldMessages, []);
    assert.equal(page.message, '');
    const rate = cli.out.match(/^video rate +([0-9]+) bit\/s = ([0-9]+) kbit\/s$/m);
    if (rate) {
      assert.equal(page.headline, `${rate[2]} kbit/s`);
      assert.equal(page.detail, `${rate[1]} bit/s`);
      if (ffmpeg) assert.equal(page.ffmpeg, ffmpeg(rate[1]));
    } else {
      assert.equal(page.headline, cli.out.trimEnd().split('\n').pop().slice(12));
    }
  } else {
    assert.equal(page.state, 'refused');
    const message = messageOf(cli.err);
    if (field) {
      assert.deepEqual(page.fieldMessages, [{ id: field, text: message }]);
      // The control the person typed into is the one marked invalid.
      assert.deepEqual(page.invalid, [invalid]);
    } else {
      assert.equal(page.message, message);
    }
    // The figures of the plan before stay, marked stale.
    assert.equal(page.stale, true);
    assert.notEqual(page.working, '');
  }
  return page;
}

for (const row of ROWS) {
  test(row.name, async () => {
    await check(row.plan, row.field, row.ffmpeg, row.invalid);
  });
}

test('EachContainerOfThePlanner', async () => {
  const containers = await session.tab.$$eval('#container option', (o) => o.map((x) => x.value));
  assert.ok(containers.includes('mp4') && containers.includes('none'));
  for (const container of containers) {
    await check({ target: { number: '700', unit: 'MiB' }, duration: '1:00:00', container,
      tracks: [{ value: '128' }, { value: '448', codec: 'ac3' }] });
  }
});

test('FragmentHoldsTheOptions', async () => {
  const { tab } = session;
  await fillPlan(tab, ROWS.find((r) => r.name === 'TwoTracksMkv').plan);
  const page = await shown(tab);
  assert.equal(page.hash,
    '#target=700MiB&duration=1:32:10&audio-track=192&audio-track=96:ac3&container=mkv');
  assert.equal(page.ffmpeg, '-b:v 767956 -b:a:0 192000 -b:a:1 96000');
});

test('FragmentOpensWithItsFigures', async () => {
  const { tab } = session;
  const fragment = 'solve=size&video-kbps=1200&duration=60&container=none';
  await tab.goto('about:blank');
  await tab.goto(`${session.url}#${fragment}`);
  await tab.waitForFunction(() => document.body.dataset.state !== undefined);
  const page = await shown(tab);
  assert.equal(page.working, runCalc(['--solve', 'size', '--video-kbps', '1200', '--duration',
    '60', '--container', 'none']).out);
  const parts = (hash) => hash.replace(/^#/, '').split('&').sort();
  assert.deepEqual(parts(page.hash), parts(fragment));
  assert.deepEqual(session.outside, []);
  assert.deepEqual(session.failures, []);
});

// The address sets the fields but adds no option: the planner takes one option a line, so a line
// break in a value must not reach it as a second option.
const SMUGGLED = [
  { name: 'Help', option: '--help' },
  { name: 'ListPresets', option: '--list-presets' },
  { name: 'Json', option: '--json' },
  { name: 'Kbps', option: '--kbps' },
  { name: 'CarriageReturnAndLineFeed', option: '--help', lineBreak: '%0D%0A' },
];

for (const row of SMUGGLED) {
  test(`FragmentAddsNoOption.${row.name}`, async () => {
    const { tab } = session;
    const plan = 'target=700MiB&duration=600&container=mkv';
    await tab.goto('about:blank');
    await tab.goto(`${session.url}#${plan}`);
    await tab.waitForFunction(() => document.body.dataset.state === 'planned');
    const failures = session.failures.length;
    await tab.evaluate(async (fragment) => {
      const changed = new Promise((resolve) => addEventListener('hashchange', resolve,
        { once: true }));
      location.hash = fragment;
      await changed;
    }, `${plan}${row.lineBreak ?? '%0A'}${row.option}`);
    const page = await shown(tab);
    const cli = runCalc(['--target=700MiB', '--duration=600', `--container=mkv${row.option}`]);
    assert.equal(cli.status, 2);
    assert.equal(page.state, 'refused');
    assert.equal(page.stale, true);
    assert.deepEqual(page.fieldMessages, [{ id: 'container-error', text: messageOf(cli.err) }]);
    assert.deepEqual(session.failures.slice(failures), []);
  });
}

// A plan opened from the address the page wrote for it is the plan typed, even where the
// planner refuses what was typed into a track's field.
const TRACKS_AS_TYPED = [
  { name: 'CodecInTheValue', value: '96:opus' },
  { name: 'EmptyCodec', value: '128:' },
  { name: 'EmptyCodecBeforeARate', value: '128::44100' },
  { name: 'EmptyRate', value: '128:aac:' },
];

for (const row of TRACKS_AS_TYPED) {
  test(`FragmentKeepsATrackAsTyped.${row.name}`, async () => {
    const { tab } = session;
    await fillPlan(tab, { target: { number: '700', unit: 'MiB' }, duration: '600',
      container: 'mkv', tracks: [{ value: row.value }] });
    const typed = await shown(tab);
    const cli = runCalc(['--target=700MiB', '--duration=600', `--audio-track=${row.value}`,
      '--container=mkv']);
    if (cli.status === 0) {
      assert.equal(typed.working, cli.out);
    } else {
      assert.deepEqual(typed.fieldMessages, [{ id: 'track-1-error', text: messageOf(cli.err) }]);
    }
    await tab.goto('about:blank');
    await tab.goto(`${session.url}${typed.hash}`);
    await tab.waitForFunction(() => document.body.dataset.state !== undefined);
    const opened = await shown(tab);
    assert.equal(opened.state, typed.state);
    assert.deepEqual(opened.fieldMessages, typed.fieldMessages);
    assert.equal(opened.hash, typed.hash);
    if (cli.status === 0) assert.equal(opened.working, cli.out);
  });
}

test('CopiedStandsOnlyBesideTheFigureCopied', async () => {
  const { tab } = session;
  await fillPlan(tab, ROWS.find((r) => r.name === 'TwoTracksMkv').plan);
  await tab.click('#copy-figure');
  await tab.waitForFunction(() => document.getElementById('copied').textContent !== '');
  await typeInto(tab, '#margin', '2');
  assert.notEqual((await shown(tab)).headline, '767 kbit/s');
  assert.equal(await tab.$eval('#copied', (e) => e.textContent), '');
});

// A paste far longer than any figure: the planner refuses it as the command does, and plans as
// before afterwards. The command is given a shorter one, the longest an argument can be.
test('LongPasteLeavesThePlannerWhole', async () => {
  const { tab } = session;
  await fillPlan(tab, ROWS.find((r) => r.name === 'TwoTracksMkv').plan);
  const failures = session.failures.length;
  const short = '1'.repeat(100000);
  const long = '1'.repeat(2000000);
  const cli = runCalc(['--target=700MiB', '--duration=1:32:10', `--extra-bytes=${short}`]);
  await tab.evaluate((value) => {
    const field = document.getElementById('extra-bytes');
    field.value = value;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }, long);
  const page = await shown(tab);
  assert.equal(page.state, 'refused');
  assert.deepEqual(page.fieldMessages,
    [{ id: 'extra-bytes-error', text: messageOf(cli.err).replace(short, long) }]);
  await check({ target: { preset: 'dvd-5' }, duration: '1:45:00', container: 'mkv',
    tracks: [{ value: '448', codec: 'ac3' }] });
  assert.deepEqual(session.failures.slice(failures), []);
});
