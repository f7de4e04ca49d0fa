"""The layering check on a small tree: each kind of include it must refuse, and those it allows."""
import os
import tempfile
import unittest

import check


def tree(files):
    """A scratch source tree holding files (path -> text) and an empty src/gds.h."""
    root = tempfile.mkdtemp(prefix="burdensim-layers-")
    files = dict(files)
    files.setdefault("src/gds.h", "")
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)
    return root


class LayersTest(unittest.TestCase):
    def test_downward_and_same_layer_includes_pass(self):
        root = tree({
            "sim/app/main.cpp": '#include "output/x.h"\n#include "app/y.h"\n#include "demes/z.h"\n',
            "sim/engine/fast/pass.cpp": '#include "engine/table.h"\n#include "model/a.h"\n#include "gds.h"\n',
            "tests/plain/drift.cpp": '#include "plain/state.h"\n#include "engine/table.h"\n',
        })
        self.assertEqual(check.problems(root), [])

    def test_each_broken_include_is_named(self):
        cases = [
            ("sim/model/dfe.h", '#include "engine/fast/stream.h"\n', "model may not include engine"),
            ("sim/output/classes.cpp", '#include "app/cli.h"\n', "output may not include app"),
            ("sim/demes/yaml.cpp", '#include "model/history.h"\n', "demes may not include model"),
            ("sim/engine/table.cpp", '#include "plain/state.h"\n', "engine may not include plain"),
            ("tests/plain/state.h", '#include "output/format.h"\n', "plain may not include output"),
            ("sim/engine/table.cpp", '#include "table.h"\n', "not a layer-qualified sim header"),
        ]
        for path, text, message in cases:
            with self.subTest(path=path, text=text):
                found = check.problems(tree({path: text}))
                self.assertEqual(len(found), 1, found)
                self.assertIn(message, found[0])
                self.assertIn(path + ":1:", found[0])


if __name__ == "__main__":
    unittest.main()
