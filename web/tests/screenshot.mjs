// SPDX-License-Identifier: MIT
// The page in each language, as docs/ shows it: node screenshot.mjs PAGE FOLDER.
import { join } from 'node:path';

process.env.QUORVIN_PAGE = process.argv[2];
const folder = process.argv[3];
const { openPage } = await import('./browser.mjs');

const FRAGMENT = 'target=700MiB&duration=1:32:10&audio-track=192&audio-track=96:ac3&container=mkv';
for (const language of ['en', 'it']) {
  const session = await openPage({ fragment: FRAGMENT, language });
  await session.tab.setViewport({ width: 1100, height: 900 });
  const file = join(folder, `web-${language}.png`);
  await session.tab.screenshot({ path: file, fullPage: true });
  console.log(`wrote ${file}`);
  await session.close();
}
