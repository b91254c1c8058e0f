#!/usr/bin/env python3
"""tools/check_floors.py over the real src/ and over small fixture trees with one fault each."""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
CHECK = os.path.join(ROOT, 'tools', 'check_floors.py')

FLOORS = """\
# a comment line
common:
framework: common
framework/gtk: framework common
framework/mock: framework common
config: framework common
startup_updates: config framework common
desktop: config framework common
program: desktop startup_updates config framework common
"""

# A sound tree: every include goes down or stays in its folder.
SOUND = {
    'common/ascii.h': '#pragma once\n',
    'framework/app.h': '#include "result.h"\n#include "common/ascii.h"\n#include <glib.h>\n',
    'framework/result.h': '#pragma once\n',
    'framework/gtk/runtime.h': '#include <gtk/gtk.h>\n#include "framework/app.h"\n'
                               '#include "glue.h"\n',
    'framework/gtk/glue.h': '#pragma once\n',
    'framework/mock/mock.h': '#include "framework/app.h"\n',
    'config/labels.h': '#include "framework/app.h"\n#include <string>\n',
    'startup_updates/check.cpp': '#include "config/labels.h"\n',
    'desktop/main_window.h': '#include "config/labels.h"\n',
    'program/run.cpp': '  #  include "desktop/main_window.h"\n#include "startup_updates/check.cpp"\n',
}


def run_check(tree, floors=FLOORS):
    with tempfile.TemporaryDirectory() as src:
        for name, text in tree.items():
            path = os.path.join(src, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w', encoding='utf-8') as f:
                f.write(text)
        with open(os.path.join(src, 'floors.txt'), 'w', encoding='utf-8') as f:
            f.write(floors)
        done = subprocess.run([sys.executable, CHECK, src], capture_output=True, text=True)
        return done.returncode, done.stderr


def with_file(name, text):
    tree = dict(SOUND)
    tree[name] = text
    return tree


class RealTree(unittest.TestCase):
    def test_src_keeps_its_floors(self):
        done = subprocess.run([sys.executable, CHECK, os.path.join(ROOT, 'src')],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)


class FixtureTrees(unittest.TestCase):
    def test_sound_tree_passes(self):
        self.assertEqual(run_check(SOUND), (0, ''))

    def test_each_bad_include_fails_and_is_named(self):
        cases = [
            ('upward', 'config/bad.h', '#include "desktop/main_window.h"\n',
             'config/bad.h:1: config/ may not include "desktop/main_window.h" (desktop/)'),
            ('sideways between subsystems', 'desktop/bad.cpp',
             '#include "config/labels.h"\n#include "startup_updates/check.cpp"\n',
             'desktop/bad.cpp:2: desktop/ may not include'),
            ('upward by a relative path', 'config/bad.h', '#include "../desktop/main_window.h"\n',
             'config/bad.h:1: config/ may not include "../desktop/main_window.h"'),
            ('framework core into its backend', 'framework/bad.cpp',
             '#include "framework/gtk/runtime.h"\n', 'framework/ may not include'),
            ('one backend into the other', 'framework/mock/bad.cpp',
             '#include "framework/gtk/glue.h"\n', 'framework/mock/ may not include'),
            ('the lowest floor into any other', 'common/bad.h', '#include "framework/result.h"\n',
             'common/ may not include'),
            ('a toolkit header above the framework', 'config/bad.cpp', '#include <webkit2/webkit2.h>\n',
             'config/bad.cpp:1: <webkit2/webkit2.h> belongs in framework/ or platform/'),
            ('GLib above the framework', 'desktop/bad.cpp', '#include <glib-object.h>\n',
             '<glib-object.h> belongs in framework/'),
            ('a path out of src/', 'config/bad.h', '#include "../../elsewhere.h"\n',
             'reaches outside src/'),
            ('a folder with no floor', 'extra/thing.h', '#pragma once\n',
             'extra/thing.h: folder has no floor'),
            ('a file at the top of src/', 'loose.cpp', '#pragma once\n',
             'loose.cpp: folder has no floor'),
        ]
        for name, file, text, message in cases:
            with self.subTest(name):
                code, errors = run_check(with_file(file, text))
                self.assertEqual(code, 1, errors)
                self.assertIn(message, errors)

    def test_every_offence_is_reported(self):
        tree = with_file('config/bad.h', '#include "desktop/main_window.h"\n'
                                         '#include "program/run.cpp"\n')
        code, errors = run_check(tree)
        self.assertEqual(code, 1)
        self.assertEqual(len(errors.strip().splitlines()), 2, errors)

    def test_a_floor_table_naming_an_unknown_folder_is_refused(self):
        code, errors = run_check(SOUND, FLOORS + 'extra: nowhere\n')
        self.assertNotEqual(code, 0)
        self.assertIn('unknown folders', errors)


if __name__ == '__main__':
    unittest.main()
