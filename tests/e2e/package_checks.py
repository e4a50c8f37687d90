"""Checks of an unpacked operator's package shared by the package tests: its bill
of materials (SBOM.spdx.json) against the files beside it, VERSION.txt, the
dependency cache's records and the installed Debian packages."""
import hashlib
import json
import os
import re
import subprocess


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def debian_version(package):
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True,
                          check=True).stdout


def version_sections(path):
    text = read_bytes(path).decode("utf-8-sig")
    sections, current = {}, None
    for line in text.split("\r\n"):
        if line.startswith("["):
            current = sections.setdefault(line[1:line.index("]")], {})
        elif current is not None and ": " in line:
            key, value = line.split(": ", 1)
            current[key] = value
    return sections


def shipped_files(folder):
    """Every file of the unpacked package folder, as the zip names it (relative, with /)."""
    found = []
    for root, _, files in os.walk(folder):
        for name in files:
            found.append(os.path.relpath(os.path.join(root, name), folder).replace(os.sep, "/"))
    return sorted(found)


def defined_symbols(program):
    """The names a built (unstripped) program's symbol table defines in its code or data."""
    symbols = subprocess.run(["i686-w64-mingw32-nm", program], capture_output=True, text=True, check=True).stdout
    return [line.split()[-1] for line in symbols.splitlines()
            if len(line.split()) == 3 and line.split()[1] in "TtDdRrBbWV"]


def defines_jpeg_functions(program):
    """Whether a built (unstripped) program holds libjpeg's code, by its symbol table."""
    symbols = subprocess.run(["i686-w64-mingw32-nm", program], capture_output=True, text=True, check=True).stdout
    return any(line.split()[-1].startswith("_jpeg_") for line in symbols.splitlines()
               if len(line.split()) == 3 and line.split()[1] == "T")


def holds_json_code(program):
    """Whether a built (unstripped) program holds nlohmann-json's code: any symbol it defines
    demangles into the namespace nlohmann."""
    names = [n for n in defined_symbols(program) if "nlohmann" in n]
    if not names:
        return False
    demangled = subprocess.run(["c++filt", "-_"], input="\n".join(names), capture_output=True, text=True,
                               check=True).stdout
    return any(line.startswith("nlohmann::") or "<nlohmann::" in line or " nlohmann::" in line
               for line in demangled.splitlines())


def check_sbom(test, folder, deps, bin_dir):
    """Asserts, through the unittest case test, everything the SBOM of the unpacked package says
    (bin_dir: the build's programs, with their symbols)."""
    with open(os.path.join(folder, "SBOM.spdx.json"), encoding="utf-8") as f:
        sbom = json.load(f)
    top = os.path.basename(folder)
    for key, value in (("spdxVersion", "SPDX-2.3"), ("dataLicense", "CC0-1.0"), ("SPDXID", "SPDXRef-DOCUMENT")):
        test.assertEqual(sbom[key], value)
    test.assertEqual(sbom["name"], top + "-win32")
    test.assertRegex(sbom["documentNamespace"], r"^https://[^\s#]+$")
    test.assertRegex(sbom["creationInfo"]["created"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
    test.assertTrue(sbom["creationInfo"]["creators"])
    for creator in sbom["creationInfo"]["creators"]:
        test.assertRegex(creator, r"^(Organization|Tool|Person): \S")

    # Every shipped file but the SBOM itself, with its checksums.
    names = [n for n in shipped_files(folder) if n != "SBOM.spdx.json"]
    listed = {f["fileName"]: f for f in sbom["files"]}
    test.assertEqual(sorted(listed), sorted("./%s/%s" % (top, n) for n in names))
    for name in names:
        data = read_bytes(os.path.join(folder, *name.split("/")))
        sums = {c["algorithm"]: c["checksumValue"] for c in listed["./%s/%s" % (top, name)]["checksums"]}
        test.assertEqual(sums, {"SHA1": hashlib.sha1(data).hexdigest(), "SHA256": hashlib.sha256(data).hexdigest()},
                         name)

    packages = {p["name"]: p for p in sbom["packages"]}
    ids = {p["SPDXID"] for p in sbom["packages"]} | {f["SPDXID"] for f in sbom["files"]} | {"SPDXRef-DOCUMENT"}
    test.assertEqual(len(ids), len(sbom["packages"]) + len(sbom["files"]) + 1, "SPDX identifiers repeat")
    for p in sbom["packages"]:
        for field in ("SPDXID", "name", "versionInfo", "supplier", "downloadLocation", "licenseDeclared",
                      "copyrightText"):
            test.assertTrue(p.get(field), "%s of %s" % (field, p.get("name")))
        test.assertRegex(p["SPDXID"], r"^SPDXRef-[A-Za-z0-9.-]+$")
    relations = {(r["spdxElementId"], r["relationshipType"], r["relatedSpdxElement"]) for r in sbom["relationships"]}
    for a, _, b in relations:
        test.assertIn(a, ids)
        test.assertIn(b, ids)
    file_id = {f["fileName"].split("/", 2)[2]: f["SPDXID"] for f in sbom["files"]}

    # The same facts as VERSION.txt and the dependency cache.
    sections = version_sections(os.path.join(folder, "VERSION.txt"))
    product = packages["Quillpost"]
    test.assertEqual(product["versionInfo"], sections["Quillpost"]["Product-Version"])
    test.assertIn(("SPDXRef-DOCUMENT", "DESCRIBES", product["SPDXID"]), relations)
    for name in names:
        test.assertIn((product["SPDXID"], "CONTAINS", file_id[name]), relations)
    for section, package, cache in (("OpenSSL", "openssl", "openssl-win32"),
                                    ("libjpeg-turbo", "libjpeg-turbo", "libjpeg-win32"),
                                    ("libcurl", "curl", "curl-win32")):
        p = packages[package]
        version = sections[section]["Debian-Source"].split(" ", 1)[1]
        test.assertEqual(p["versionInfo"], version)
        test.assertTrue(p["externalRefs"][0]["referenceLocator"].startswith("pkg:deb/debian/%s@" % package))
        patches = read_bytes(os.path.join(deps, cache, "debian-patches.txt")).decode().split()
        test.assertIn("with %d Debian patches applied: %s." % (len(patches), ", ".join(patches)), p["sourceInfo"])
        test.assertIn("Left out: %s." % sections[section]["Debian-Patches-Left-Out"], p["sourceInfo"])
    test.assertEqual(packages["openssl"]["licenseDeclared"], "Apache-2.0")
    for dll in ("libssl-3.dll", "libcrypto-3.dll"):
        test.assertIn((file_id[dll], "GENERATED_FROM", packages["openssl"]["SPDXID"]), relations)
    test.assertEqual(packages["curl"]["licenseDeclared"], "curl")
    test.assertIn((file_id["libcurl.dll"], "GENERATED_FROM", packages["curl"]["SPDXID"]), relations)
    programs = [n for n in names if n.endswith(".exe")]
    for program in programs:
        test.assertEqual((file_id[program], "STATIC_LINK", packages["libjpeg-turbo"]["SPDXID"]) in relations,
                         defines_jpeg_functions(os.path.join(bin_dir, program)), program)
    test.assertTrue(defines_jpeg_functions(os.path.join(bin_dir, "msgboard.exe")))

    # nlohmann-json is header-only: listed, with its licence, for the programs whose code holds it.
    holding = [p for p in programs if holds_json_code(os.path.join(bin_dir, p))]
    test.assertEqual("nlohmann-json" in packages, bool(holding))
    test.assertEqual("[nlohmann-json] header-only, compiled into " in read_bytes(
        os.path.join(folder, "VERSION.txt")).decode("utf-8-sig"), bool(holding))
    if holding:
        json_package = packages["nlohmann-json"]
        test.assertEqual(json_package["versionInfo"], debian_version("nlohmann-json3-dev"))
        test.assertEqual(sections["nlohmann-json"]["Debian-Package"],
                         "nlohmann-json3-dev " + debian_version("nlohmann-json3-dev"))
        test.assertEqual(json_package["licenseDeclared"], "MIT")
        for program in programs:
            test.assertEqual((file_id[program], "STATIC_LINK", json_package["SPDXID"]) in relations,
                             program in holding, program)

    # The runtime as linked: both programs carry winpthreads and GCC's runtime
    # from the installed cross compiler's packages, as VERSION.txt says.
    compiler = sections["Compiler"]
    for name, debian in (("winpthreads", "mingw-w64-i686-dev"), ("GCC runtime", "gcc-mingw-w64-i686-posix"),
                         ("MinGW-w64 runtime", "mingw-w64-i686-dev")):
        p = packages[name]
        test.assertIn(debian_version(debian), p["versionInfo"].split(", "))
        test.assertIn("%s %s" % (debian, debian_version(debian)), compiler[name])
        test.assertNotEqual(p["licenseDeclared"], "NOASSERTION")
        for program in ("msgboard.exe", "pwdseal.exe"):
            test.assertIn((file_id[program], "STATIC_LINK", p["SPDXID"]), relations)
    test.assertRegex(packages["winpthreads"]["sourceInfo"], r"\blib(win)?pthread\.a\b")
    test.assertIn("libstdc++.a", packages["GCC runtime"]["sourceInfo"])
    test.assertEqual(packages["ca-certificates"]["versionInfo"], debian_version("ca-certificates"))
    test.assertTrue(re.match(r"^\S+$", packages["ca-certificates"]["versionInfo"]))
    return sbom
