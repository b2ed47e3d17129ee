#!/usr/bin/env python3
"""Checks of the installation and of the Debian package.

    check.py install      CMAKE BUILD_DIR DESTDIR
    check.py file-list    DESTDIR MANIFEST
    check.py desktop      DESTDIR APP_ID
    check.py desktop-id   APP_ID PROGRAM_CPP
    check.py metainfo     DESTDIR APP_ID VERSION
    check.py man-pages    DESTDIR
    check.py version      DESTDIR VERSION
    check.py udev-rule    DESTDIR ENUMERATOR_H
    check.py deb-build    CPACK BUILD_DIR OUT_DIR
    check.py deb          OUT_DIR MANIFEST VERSION
    check.py lintian      OUT_DIR

DESTDIR holds an installation with the prefix /usr; MANIFEST lists the files
an installation holds, relative to the prefix.
"""

import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

PREFIX = "usr"
PROGRAMS = ("tavilon", "tavilon-sim", "tavilon-cli")
# tavilon-cli lists its options per subcommand.
CLI_SUBCOMMANDS = ("scan", "capture", "spectrum", "log", "measure", "generator", "serve")
ICON_SIZES = (48, 64, 128, 256)

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def tool(name, package):
    path = shutil.which(name)
    if not path:
        sys.exit(f"{name} is missing (package {package}); run ./scripts/install-deps")
    return path


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def read_manifest(path):
    with open(path, encoding="utf-8") as f:
        return sorted(line.strip() for line in f if line.strip() and not line.startswith("#"))


def tree_files(root):
    """Files and links under root, relative to it, sorted."""
    found = []
    for directory, _, files in os.walk(root):
        for name in files:
            found.append(os.path.relpath(os.path.join(directory, name), root))
    return sorted(found)


def compare_lists(what, expected, actual):
    missing = sorted(set(expected) - set(actual))
    extra = sorted(set(actual) - set(expected))
    for name in missing:
        fail(f"{what}: missing {name}")
    for name in extra:
        fail(f"{what}: not expected {name}")


def desktop_entry(path):
    entry = {}
    with open(path, encoding="utf-8") as f:
        in_group = False
        for line in f:
            line = line.strip()
            if line.startswith("["):
                in_group = line == "[Desktop Entry]"
            elif in_group and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                entry[key.strip()] = value.strip()
    return entry


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def help_options(text):
    return set(re.findall(r"(?<![\w-])(--[a-z][a-z0-9-]*)", text))


def man_options(source):
    """The options named in the OPTIONS section of a man page source (roff
    writes them \\-\\-name)."""
    section = re.search(r"^\.SH OPTIONS$(.*?)(?=^\.SH )", source, re.MULTILINE | re.DOTALL)
    text = section.group(1) if section else ""
    return set(re.findall(r"(?<![\w-])(--[a-z][a-z0-9-]*)", text.replace("\\-", "-")))


# ---------------------------------------------------------------- checks


def check_install(cmake, build_dir, destdir):
    shutil.rmtree(destdir, ignore_errors=True)
    env = dict(os.environ, DESTDIR=destdir)
    result = run([cmake, "--install", build_dir, "--prefix", "/" + PREFIX], env=env)
    if result.returncode != 0:
        fail("cmake --install failed:\n" + result.stdout + result.stderr)


def check_file_list(destdir, manifest):
    expected = [os.path.join(PREFIX, name) for name in read_manifest(manifest)]
    compare_lists("installation", expected, tree_files(destdir))


def check_desktop(destdir, app_id):
    validate = tool("desktop-file-validate", "desktop-file-utils")
    share = os.path.join(destdir, PREFIX, "share")
    desktop = os.path.join(share, "applications", app_id + ".desktop")
    result = run([validate, desktop])
    if result.returncode != 0 or result.stdout.strip() or result.stderr.strip():
        fail("desktop-file-validate:\n" + result.stdout + result.stderr)

    entry = desktop_entry(desktop)
    executable = entry.get("Exec", "").split(" ")[0]
    if executable not in PROGRAMS or not os.access(os.path.join(destdir, PREFIX, "bin", executable), os.X_OK):
        fail(f"Exec={entry.get('Exec')} does not start an installed program")
    if entry.get("Icon") != app_id:
        fail(f"Icon={entry.get('Icon')}, the icon files are named {app_id}")

    icons = os.path.join(share, "icons", "hicolor")
    svg = os.path.join(icons, "scalable", "apps", app_id + ".svg")
    try:
        ET.parse(svg)
    except (OSError, ET.ParseError) as e:
        fail(f"scalable icon: {e}")
    for size in ICON_SIZES:
        png = os.path.join(icons, f"{size}x{size}", "apps", app_id + ".png")
        actual = png_size(png) if os.path.exists(png) else "missing"
        if actual != (size, size):
            fail(f"{size}x{size} icon: {actual}")


def check_desktop_id(app_id, program_cpp):
    # On Wayland the desktop file name is the window's app id, by which the
    # shell finds the desktop entry and its icon.
    with open(program_cpp, encoding="utf-8") as f:
        source = f.read()
    names = re.findall(r'setDesktopFileName\(\s*QStringLiteral\("([^"]*)"\)', source)
    if names != [app_id]:
        fail(f"the program sets the desktop file name {names}, the desktop entry is {app_id}.desktop")


def check_metainfo(destdir, app_id, version):
    appstreamcli = tool("appstreamcli", "appstream")
    share = os.path.join(destdir, PREFIX, "share")
    metainfo = os.path.join(share, "metainfo", app_id + ".metainfo.xml")
    result = run([appstreamcli, "validate", "--no-net", "--pedantic", "--no-color", metainfo])
    if result.returncode != 0:
        fail("appstreamcli validate:\n" + result.stdout + result.stderr)

    root = ET.parse(metainfo).getroot()
    if root.findtext("id") != app_id:
        fail(f"metainfo id {root.findtext('id')}")
    launchable = root.findtext("launchable[@type='desktop-id']")
    if launchable != app_id + ".desktop" or not os.path.exists(os.path.join(share, "applications", launchable)):
        fail(f"launchable {launchable} is not the installed desktop entry")
    releases = root.findall("releases/release")
    if not releases or releases[0].get("version") != version:
        fail(f"the newest release is {releases[0].get('version') if releases else None}, the project is {version}")
    if not re.fullmatch(r"\d{4}-\d{2}-\d{2}", releases[0].get("date", "") if releases else ""):
        fail("the newest release has no date")


def check_man_pages(destdir):
    man = tool("man", "man-db")
    tool("groff", "groff-base")
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80", MAN_DISABLE_SECCOMP="1")
    env.pop("MANPAGER", None)
    env.pop("PAGER", None)
    for program in PROGRAMS:
        page = os.path.join(destdir, PREFIX, "share", "man", "man1", program + ".1.gz")
        result = run([man, "--warnings", "-l", page], env=env)
        if result.returncode != 0 or result.stderr.strip():
            fail(f"man {program}: exit {result.returncode}\n{result.stderr}")
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "EXIT STATUS"):
            if not re.search(rf"^{section}$", result.stdout, re.MULTILINE):
                fail(f"man {program}: no {section} section")

        # The page and --help name the same options.
        binary = os.path.join(destdir, PREFIX, "bin", program)
        help_env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        help_text = run([binary, "--help"], env=help_env).stdout
        if program == "tavilon-cli":
            for sub in CLI_SUBCOMMANDS:
                help_text += run([binary, sub, "--help"], env=help_env).stdout
        with gzip.open(page, "rt", encoding="utf-8") as f:
            source = f.read()
        in_help, in_page = help_options(help_text), man_options(source)
        if not in_help:
            fail(f"{program} --help lists no options")
        for option in sorted(in_help - in_page):
            fail(f"man {program}: {option} (listed by --help) is not described")
        for option in sorted(in_page - in_help):
            fail(f"man {program}: {option} is not an option of the program")


def check_version(destdir, version):
    for name in PROGRAMS:
        program = os.path.join(destdir, PREFIX, "bin", name)
        for option in ("--version", "-v"):
            result = run([program, option], env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
            if result.returncode != 0 or result.stdout != f"{name} {version}\n":
                fail(f"{name} {option}: exit {result.returncode}, printed {result.stdout!r}")


def check_udev_rule(destdir, enumerator_h):
    with open(enumerator_h, encoding="utf-8") as f:
        header = f.read()
    vendor = int(re.search(r"kVendorId\s*=\s*(0x[0-9a-fA-F]+)", header).group(1), 16)
    product = int(re.search(r"kProductId\s*=\s*(0x[0-9a-fA-F]+)", header).group(1), 16)

    rules_dir = os.path.join(destdir, PREFIX, "lib", "udev", "rules.d")
    rules = [name for name in os.listdir(rules_dir)] if os.path.isdir(rules_dir) else []
    if len(rules) != 1:
        fail(f"udev rules installed: {rules}")
        return
    # The uaccess tag has to be set before 73-seat-late.rules acts on it.
    if not re.fullmatch(r"[0-6]\d-.*\.rules|7[0-2]-.*\.rules", rules[0]):
        fail(f"{rules[0]} sorts after 73-seat-late.rules")
    with open(os.path.join(rules_dir, rules[0]), encoding="utf-8") as f:
        lines = [line.strip() for line in f if line.strip() and not line.lstrip().startswith("#")]
    if len(lines) != 1:
        fail(f"expected one rule, found {len(lines)}")
        return
    terms = {term.strip() for term in lines[0].split(",")}
    wanted = {
        'SUBSYSTEM=="tty"',
        f'ATTRS{{idVendor}}=="{vendor:04x}"',
        f'ATTRS{{idProduct}}=="{product:04x}"',
        'TAG+="uaccess"',
    }
    for term in sorted(wanted - terms):
        fail(f"the rule lacks {term}")
    # Anything more may only narrow the match, never widen the rights.
    for term in sorted(terms - wanted):
        if not re.fullmatch(r'ACTION!="remove"', term):
            fail(f"the rule has {term}")


def check_deb_build(cpack, build_dir, out_dir):
    shutil.rmtree(out_dir, ignore_errors=True)
    result = run([cpack, "-G", "DEB", "--config", os.path.join(build_dir, "CPackConfig.cmake"),
                  "-B", out_dir])
    if result.returncode != 0:
        fail("cpack failed:\n" + result.stdout + result.stderr)


def built_deb(out_dir):
    """The one package built in out_dir, or None (a failure)."""
    debs = [name for name in os.listdir(out_dir) if name.endswith(".deb")] if os.path.isdir(out_dir) else []
    if len(debs) != 1:
        fail(f"packages built: {debs}")
        return None
    return os.path.join(out_dir, debs[0])


def check_deb(out_dir, manifest, version):
    dpkg_deb = tool("dpkg-deb", "dpkg")
    deb = built_deb(out_dir)
    if not deb:
        return
    architecture = run(["dpkg", "--print-architecture"]).stdout.strip()

    def field(name):
        return run([dpkg_deb, "-f", deb, name]).stdout.strip()

    for name, expected in (("Package", "tavilon"), ("Version", version), ("Architecture", architecture)):
        if field(name) != expected:
            fail(f"{name}: {field(name)!r}, expected {expected!r}")
    if not field("Maintainer") or not field("Description"):
        fail("no Maintainer or Description")
    depends = {re.split(r"[ (]", d.strip())[0] for d in field("Depends").split(",") if d.strip()}
    for package in ("libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6",
                    "libqt6serialport6", "libqt6svg6", "qt6-qpa-plugins"):
        if package not in depends:
            fail(f"Depends lacks {package}: {field('Depends')}")

    with tempfile.TemporaryDirectory() as root:
        result = run([dpkg_deb, "-x", deb, root])
        if result.returncode != 0:
            fail("dpkg-deb -x:\n" + result.stderr)
            return
        expected = [os.path.join(PREFIX, name) for name in read_manifest(manifest)]
        compare_lists("package", expected, tree_files(root))
        for program in PROGRAMS:
            path = os.path.join(root, PREFIX, "bin", program)
            if os.path.exists(path) and not os.access(path, os.X_OK):
                fail(f"{program} is not executable in the package")
        check_version(root, version)


def check_lintian(out_dir):
    # What Debian's archive checks say of the package: no error and no
    # warning (information and pedantic notes are not faults). No
    # configuration file and no overrides hide a finding.
    lintian = tool("lintian", "lintian")
    deb = built_deb(out_dir)
    if not deb:
        return
    result = run([lintian, "--no-cfg", "--no-override", "--fail-on", "error,warning", "--tag-display-limit", "0",
                  deb])
    findings = [line for line in result.stdout.splitlines() if line.startswith(("E:", "W:"))]
    if result.returncode != 0 or findings:
        fail(f"lintian: exit {result.returncode}\n" + result.stdout + result.stderr)


CHECKS = {
    "install": check_install,
    "file-list": check_file_list,
    "desktop": check_desktop,
    "desktop-id": check_desktop_id,
    "metainfo": check_metainfo,
    "man-pages": check_man_pages,
    "version": check_version,
    "udev-rule": check_udev_rule,
    "deb-build": check_deb_build,
    "deb": check_deb,
    "lintian": check_lintian,
}

if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] not in CHECKS:
        sys.exit(__doc__)
    CHECKS[sys.argv[1]](*sys.argv[2:])
    sys.exit(1 if failures else 0)
