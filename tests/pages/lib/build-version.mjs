// The program's version and product name as the build knows them, from the top CMakeLists.txt:
// the project version and TALVERIN_PRODUCT_NAME, which the build fills into the pages and
// scripts in place of @DESKTOP_VERSION@ and @PRODUCT_NAME@.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const CMAKE_LISTS = fileURLToPath(new URL('../../../CMakeLists.txt', import.meta.url));
const LISTS_TEXT = readFileSync(CMAKE_LISTS, 'utf8');

function setting(pattern, what) {
  const match = pattern.exec(LISTS_TEXT);
  if (!match) throw new Error(`no ${what} in ${CMAKE_LISTS}`);
  return match[1];
}

export const DESKTOP_VERSION = setting(/^project\(\S+ VERSION (\d+\.\d+\.\d+)/m, 'project version');
export const PRODUCT_NAME = setting(/^set\(TALVERIN_PRODUCT_NAME "([^"]*)"\)/m, 'product name');
