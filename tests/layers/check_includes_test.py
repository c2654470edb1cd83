#!/usr/bin/env python3
"""The include check on a copy of the product code, as it is and with one include planted at a time."""

import pathlib
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_includes  # noqa: E402

SOURCE = pathlib.Path(__file__).resolve().parents[2]

# (what, file, line appended, the fault names this, or None when the line is allowed)
PLANTS = [
    ("upward, logic to app", "picture/census.cpp", '#include "app/layout.h"', "picture/ may not include app/"),
    ("upward, platform to logic", "platform/screen.cpp", '#include "selection/selection_state.h"',
     "platform/ may not include selection/"),
    ("upward, selection to export", "selection/marker.cpp", '#include "export/export_texts.h"',
     "selection/ may not include export/"),
    ("upward, picture to export", "picture/census.cpp", '#include "export/symbol_grid.h"',
     "picture/ may not include export/"),
    ("sideways to a header shared with another folder", "selection/controls.cpp",
     '#include "picture/colour_tables.h"', "Shared with selection/"),
    ("downward, export to picture and selection", "export/export_texts.cpp",
     '#include "selection/marker.h"', None),
    ("logic to the Qt backend", "export/export_texts.cpp", '#include "platform/qt/qt_widgets.h"',
     "export/ may not include platform/qt/"),
    ("Qt outside its backend", "picture/census.cpp", "#include <QImage>", "Qt headers"),
    ("a decoder's internal header", "picture/census.cpp", '#include "platform/decode/decode_internal.h"',
     "internal header"),
    ("test code", "app/startup.cpp", '#include "tests/support/picture_writers.h"', "only product headers"),
    ("a message box outside app/", "selection/controls.cpp", 'void Ask(Platform& p) { p.ShowMessage("", "", {}); }',
     "only app/"),
    ("downward, app to anything below", "app/startup.cpp", '#include "export/export_texts.h"', None),
    ("logic to the web backend", "selection/controls.cpp", '#include "platform/web/web_platform.h"',
     "selection/ may not include platform/web/"),
    ("the browser's header outside its backend", "app/startup.cpp", "#include <emscripten.h>", "browser's headers"),
    ("the browser's header folder outside its backend", "platform/screen.cpp", "#include <emscripten/html5.h>",
     "browser's headers"),
    ("the browser's JavaScript outside its backend", "app/startup.cpp", "EM_JS(void, Hello, (), { alert(1); });",
     "browser's code"),
    ("app to the web backend (its entry point)", "app/startup.cpp", '#include "platform/web/web_platform.h"', None),
]


class IncludeCheckTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.root = pathlib.Path(self.folder.name)
        for area in ("platform", "assets", "picture", "selection", "export", "app"):
            shutil.copytree(SOURCE / area, self.root / area)

    def plant(self, name, line):
        with open(self.root / name, "a", encoding="utf-8") as file:
            file.write(line + "\n")

    def unplant(self, name, line):
        path = self.root / name
        path.write_text(path.read_text(encoding="utf-8").removesuffix(line + "\n"), encoding="utf-8")

    def test_the_product_code_passes(self):
        self.assertEqual(check_includes.check(self.root), [])

    def test_each_planted_include(self):
        for what, name, line, fault in PLANTS:
            with self.subTest(what):
                self.plant(name, line)
                faults = check_includes.check(self.root)
                self.unplant(name, line)
                if fault is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1, faults)
                    self.assertIn(f"{name}:", faults[0])
                    self.assertIn(fault, faults[0])

    def test_folders_side_by_side_include_each_other_only_one_way(self):
        # selection/ may read a header picture/ shares with it; picture/ reading one of selection/'s closes a loop.
        for header, folder in (("picture/colour_tables.h", "selection"), ("selection/selection_state.h", "picture")):
            path = self.root / header
            path.write_text(f"// Shared with {folder}/, for a test.\n" + path.read_text(encoding="utf-8"))
        self.plant("selection/controls.cpp", '#include "picture/colour_tables.h"')
        self.assertEqual(check_includes.check(self.root), [])
        self.plant("picture/census.cpp", '#include "selection/selection_state.h"')
        faults = check_includes.check(self.root)
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("include each other", faults[0])

    def test_the_command_fails_on_a_fault(self):
        self.assertEqual(check_includes.main(["check_includes.py", str(self.root)]), 0)
        self.plant("selection/marker.cpp", '#include "app/clipmill.h"')
        self.assertEqual(check_includes.main(["check_includes.py", str(self.root)]), 1)


if __name__ == "__main__":
    unittest.main()
