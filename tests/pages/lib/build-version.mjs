// The program's version as the build knows it: the project version of the top CMakeLists.txt,
// which the build fills into the pages and scripts in place of @DESKTOP_VERSION@.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const CMAKE_LISTS = fileURLToPath(new URL('../../../CMakeLists.txt', import.meta.url));
const match = /^project\(\S+ VERSION (\d+\.\d+\.\d+)/m.exec(readFileSync(CMAKE_LISTS, 'utf8'));
if (!match) throw new Error(`no project version in ${CMAKE_LISTS}`);

export const DESKTOP_VERSION = match[1];
