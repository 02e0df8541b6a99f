#!/usr/bin/env python3
"""The build's checks of the layers, each shown to catch the fault it is for.

    layers_test.py CMAKE CXX SOURCE

Copies what the build of quennet needs from SOURCE into a temporary
folder, configures it there with CMAKE and the compiler CXX, and builds
`all`: it must pass. Then each row plants one fault in the copy, builds
`all` again, and wants it to fail with the words of the check the row is
for; the copy is put back as it was before the next row, and once every row
has run it must build again. The checkout is never touched. The folder is
removed where every row passed, and kept, named, where one failed.
"""

import collections
import os
import shutil
import subprocess
import sys
import tempfile

# What the build of quennet alone reads, without its tests.
COPIED = ["CMakeLists.txt", "LICENSE", "debian-changelog", "quennet.1", "quennet.ja.1", "cmake",
          "src"]

Row = collections.namedtuple("Row", "name file old new said")
# name; the file of the copy the fault goes in, the text it replaces there
# ("" to add the new text at the end) and the new text; what the failed
# build must say, each one.
ROWS = [
    Row("an include by a path out of its folder", "src/core/fold.cpp", "",
        '#include "../os/fs.h"\n',
        ["An include leaves its layer's folder", 'src/core/fold.cpp: #include "../os/fs.h"']),
    Row("an include from the parent folder, in angle brackets", "src/engine/walk.h", "",
        "#include <../app/run.h>\n",
        ["An include leaves its layer's folder", "src/engine/walk.h: #include <../app/run.h>"]),
    Row("an include by a name a macro makes", "src/core/text.cpp", "",
        '#define QUENNET_SEAM "../os/fs.h"\n#include QUENNET_SEAM\n',
        ["An include leaves its layer's folder", "src/core/text.cpp: #include QUENNET_SEAM"]),
    # No file of the core includes stop.h: only the engine and the seam do,
    # and they see thread.h. The header compiled on its own is what fails.
    Row("a header that includes what its layer may not see", "src/core/stop.h",
        "#include <atomic>\n", '#include <atomic>\n\n#include "thread.h"\n',
        ["quennet_core_headers.dir/headers/stop.cpp", "src/core/stop.h",
         "thread.h: No such file or directory"]),
    # The build's own files are no way around the checks either.
    Row("a layer given another's folder for its include path", "src/core/CMakeLists.txt", "",
        "target_include_directories(quennet_core PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../os)\n",
        ["quennet_core may see only its own folder's headers", "INCLUDE_DIRECTORIES: "]),
    Row("a layer linked to one above it", "src/engine/CMakeLists.txt", "",
        "target_link_libraries(quennet_engine PRIVATE quennet_app)\n",
        ["quennet_engine may see only its own folder's headers", "LINK_LIBRARIES: quennet_app"]),
    Row("a system call from the core", "src/core/fold.cpp", "",
        "#include <unistd.h>\n"
        "namespace quennet {\n"
        "int RemoveFolderEntry(const char* path) { return unlink(path); }\n"
        "}  // namespace quennet\n",
        ["calls what it may not", "\n    unlink\n"]),
    Row("a system call through the standard library", "src/core/fold.cpp", "",
        "#include <filesystem>\n"
        "namespace quennet {\n"
        "bool RemoveFolderEntry(const std::filesystem::path& path) {\n"
        "  std::error_code error;\n"
        "  return std::filesystem::remove(path, error);\n"
        "}\n"
        "}  // namespace quennet\n",
        ["calls what it may not", "std::filesystem::remove"]),
]


def build(cmake, folder):
    """Builds `all` in `folder`/build; its status and what it said."""
    done = subprocess.run([cmake, "--build", os.path.join(folder, "build"), "-j", "4"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          env=dict(os.environ, LC_ALL="C", LANGUAGE=""))
    return done.returncode, done.stdout.decode("utf-8", "replace")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    cmake, cxx, source = sys.argv[1:]
    folder = tempfile.mkdtemp(prefix="quennet-layers-")
    for name in COPIED:
        if os.path.isdir(os.path.join(source, name)):
            shutil.copytree(os.path.join(source, name), os.path.join(folder, name))
        else:
            shutil.copy(os.path.join(source, name), folder)
    problems = []
    configured = subprocess.run(
        [cmake, "-S", folder, "-B", os.path.join(folder, "build"), "-DCMAKE_BUILD_TYPE=Debug",
         "-DQUENNET_WERROR=ON", "-DQUENNET_TESTS=OFF", "-DCMAKE_CXX_COMPILER=" + cxx],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if configured.returncode != 0:
        problems.append("the copy does not configure:\n" + configured.stdout.decode())
    else:
        status, said = build(cmake, folder)
        if status != 0:
            problems.append("the copy as it is does not build:\n" + said)
    for row in [] if problems else ROWS:
        path = os.path.join(folder, row.file)
        with open(path, encoding="utf-8") as f:
            before = f.read()
        if row.old and row.old not in before:
            problems.append("%s: %s holds no %r" % (row.name, row.file, row.old))
            continue
        planted = before.replace(row.old, row.new, 1) if row.old else before + row.new
        with open(path, "w", encoding="utf-8") as f:
            f.write(planted)
        status, said = build(cmake, folder)
        with open(path, "w", encoding="utf-8") as f:
            f.write(before)
        missing = [words for words in row.said if words not in said]
        if status == 0 or missing:
            problems.append("%s: the build %s%s" % (
                row.name, "passed" if status == 0 else "failed",
                ", saying none of %r:\n%s" % (missing, said) if missing else ""))
        else:
            print("PASS  " + row.name)
    if not problems:
        status, said = build(cmake, folder)
        if status != 0:
            problems.append("the copy put back does not build:\n" + said)
    if problems:
        print("\n\n".join(problems))
        print("kept the copy: " + folder)
        sys.exit(1)
    shutil.rmtree(folder)


if __name__ == "__main__":
    main()
