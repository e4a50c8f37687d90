#!/usr/bin/env python3
"""Builds the operator's package quillpost-<version>-win32.zip and SHA256SUMS beside it.

Usage: make-package.py --bin BIN_DIR --deps DEPS_CACHE --version VERSION
                       --strip STRIP_TOOL --link-maps MAP_DIR --source SOURCE_DIR
                       --maker NAME --output OUTPUT_ZIP [--contents JSON]
                       [--sign-pkcs12 PFX --sign-password-file FILE [--sign-timestamp-url URL]]

What it ships is listed in cmake/package-contents.json (or --contents).
Everything lies in one folder quillpost-<version>/: the programs (stripped),
the dependencies' shipped files (the OpenSSL DLLs, libcurl.dll),
Guest.ini.sample, the set-up guide, VERSION.txt (the product version and the
exact versions of what went in), THIRD-PARTY-LICENSES.txt (the licence texts
from the dependencies' source packages, and the copyright files of what the
compiler put into the programs), inc/bg.jpg, inc/cacert.pem and
SBOM.spdx.json (SPDX 2.3: every piece that went in, with its licence, and the
SHA-256 of every shipped file). VERSION.txt and the SBOM are written from the
same facts (Facts below). There is no Guest.ini and no inc/config.db, so a
newer package copied over an installed folder keeps the operator's settings
and password file.

Guest.ini.sample, the guide, VERSION.txt and the licences are UTF-8 with a
byte-order mark and CR LF line ends: Notepad reads them right on Windows of
any language setting (7 included), and the programs read a Guest.ini copied
from the sample in that encoding as in any other. Names are stored as GBK
bytes without the language encoding flag, which is how Windows' own unzip on a
Chinese system (7 included: its compressed folders ignore the flag, and read a
UTF-8 name as nonsense) reads them; a name that is not ASCII also carries the
Info-ZIP Unicode Path extra field (APPNOTE 4.6.9: its UTF-8 form and the CRC
of the GBK bytes), from which 7-Zip, WinRAR and unzip read 使用说明.txt right on
any code page.

The same sources and dependency cache give the same zip, byte for byte: the
files carry the time of the commit built (SOURCE_DATE_EPOCH when set, else the
source folder's last commit), in the strip tool's PE time stamps, the SBOM and
every zip entry, which follow in a fixed order with fixed attributes.

With --sign-pkcs12 the programs and the files of dependencies marked "sign"
are signed with Authenticode (SHA-256, osslsigncode), the password read by
osslsigncode from the named file; otherwise one line says nothing is signed.

The dependencies' files must be the ones their BUILD-INFO in the cache records
(by checksum), so VERSION.txt names what is shipped.
"""
import argparse
import datetime
import hashlib
import json
import os
import re
import subprocess
import struct
import sys
import tempfile
import urllib.parse
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, "..", "assets")
CONTENTS = os.path.join(HERE, "..", "cmake", "package-contents.json")
SBOM_NAME = "SBOM.spdx.json"


def fail(text):
    sys.exit("make-package: " + text)


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n")


def notepad_text(text):
    """UTF-8 with a byte-order mark and CR LF line ends."""
    return b"\xef\xbb\xbf" + crlf(text).encode("utf-8")


def build_info(path):
    """The fields of a BUILD-INFO file written by scripts/deps.sh."""
    if not os.path.exists(path):
        fail("%s is missing: the dependency cache was made by an older scripts/deps.sh; run bash scripts/deps.sh" % path)
    fields = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, sep, value = line.rstrip("\n").partition(": ")
            if sep:
                fields[key] = value
    return fields


def debian_package(name):
    """(version, source package, source version) of an installed Debian package."""
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}\t${source:Package}\t${source:Version}", name],
                             check=True, capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError):
        fail("Debian package %s is not installed: run sudo bash scripts/deps.sh" % name)
    return tuple(out.split("\t"))


def package_version(name):
    return debian_package(name)[0]


def sha256_bytes(data):
    return hashlib.sha256(data).hexdigest()


def sha256(path):
    with open(path, "rb") as f:
        return sha256_bytes(f.read())


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def source_date_epoch(source):
    """The time our own files carry: SOURCE_DATE_EPOCH, else the source folder's last commit."""
    value = os.environ.get("SOURCE_DATE_EPOCH")
    if not value:
        try:
            value = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"], check=True,
                                   capture_output=True, text=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            value = ""
    if not re.fullmatch(r"[0-9]+", value or ""):
        fail("%s is not a git working tree with a commit: set SOURCE_DATE_EPOCH (seconds since 1970) to the "
             "sources' date" % source)
    epoch = int(value)
    if epoch < 315532800:  # a zip entry's date cannot be before 1980
        fail("SOURCE_DATE_EPOCH %d is before 1980" % epoch)
    return epoch


def iso_time(epoch):
    return datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def stripped(strip_tool, path, epoch):
    """The program without symbols; strip writes SOURCE_DATE_EPOCH into the PE header as its time stamp."""
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, os.path.basename(path))
        subprocess.run([strip_tool, "-o", copy, path], check=True,
                       env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)))
        return read_bytes(copy)


def background_jpeg():
    with tempfile.TemporaryDirectory() as tmp:
        bmp = os.path.join(tmp, "bg.bmp")
        subprocess.run(["/usr/bin/python3", os.path.join(ASSETS, "make_background.py"), bmp], check=True)
        return subprocess.run(["cjpeg", "-quality", "90", "-optimize", bmp], check=True, capture_output=True).stdout


def upstream(debian_version):
    return debian_version.split(":", 1)[-1].rsplit("-", 1)[0]


def linked_archives(map_path):
    """The archives a GNU ld link map says members were taken from, and the objects
    loaded from outside the build folder (the compiler driver's start-up files)."""
    if not os.path.exists(map_path):
        fail("%s is missing: build the programs again (cmake --build --preset windows)" % map_path)
    found, in_members = set(), False
    with open(map_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("Archive member included"):
                in_members = True
                continue
            if in_members and line.strip() and not line.startswith((" ", "\t")):
                if "(" not in line:
                    in_members = False
                else:
                    found.add(os.path.realpath(line.split("(", 1)[0]))
            if line.startswith("LOAD /") and line.rstrip().endswith(".o"):
                found.add(os.path.realpath(line[5:].strip()))
    return found


def compiled_namespaces(map_path, namespaces):
    """The C++ namespaces, of those given, that code kept in a GNU ld link map belongs to: a
    header-only library's functions and data are emitted as sections named after their mangled
    names (.text$_ZN8nlohmann...), and the map lists the input sections the linker kept after
    the line "Linker script and memory map" (the discarded ones before it)."""
    tokens = {ns: re.compile(r"(?<![0-9])%d%s" % (len(ns), re.escape(ns))) for ns in namespaces}
    found, kept = set(), False
    with open(map_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("Linker script and memory map"):
                kept = True
            elif kept and line.startswith(" ."):
                section = line.split()[0]
                found.update(ns for ns, token in tokens.items() if "$" in section and token.search(section))
    return found


def dpkg_owners(paths):
    """{path: Debian package} for files that dpkg knows (one query for all)."""
    if not paths:
        return {}
    out = subprocess.run(["dpkg-query", "-S"] + sorted(paths), capture_output=True, text=True).stdout
    owners = {}
    for line in out.splitlines():
        package, sep, path = line.partition(": ")
        if sep and "," not in package:
            owners[path.strip()] = package.split(":")[0]
    return owners


class Facts:
    """What went into the package, gathered once: VERSION.txt, the licences and the
    SBOM are all written from here."""

    def __init__(self, args, contents, epoch):
        self.version = args.version
        self.maker = args.maker
        self.epoch = epoch
        self.programs = contents["programs"]
        self.dependencies = []
        for entry in contents["dependencies"]:
            folder = os.path.join(args.deps, entry["folder"])
            info = build_info(os.path.join(folder, "BUILD-INFO"))
            for name in entry["ships"]:
                if sha256(os.path.join(folder, name)) != info.get("SHA256-" + name):
                    fail("%s is not the one %s records: run bash scripts/deps.sh"
                         % (os.path.join(folder, name), os.path.join(folder, "BUILD-INFO")))
            patches_file = os.path.join(folder, "debian-patches.txt")
            patches = read_text(patches_file).split() if os.path.exists(patches_file) else []
            self.dependencies.append(dict(entry, path=folder, real=os.path.realpath(folder), info=info,
                                          patches=patches, linked_into=[]))
        self.runtime = [dict(entry, linked_into=[], archives_linked=set()) for entry in contents["runtime"]]
        self.compiled_in = [dict(entry, linked_into=[]) for entry in contents.get("compiled_in", [])]
        self.linked(args.link_maps)
        for entry in self.runtime:
            entry["packages"] = [(name,) + debian_package(name) for name in entry["debian_packages"]]
        for entry in self.compiled_in_linked():
            entry["packages"] = [(entry["debian_package"],) + debian_package(entry["debian_package"])]
        self.ca_version = package_version("ca-certificates")

    def linked(self, map_folder):
        """Who supplied each archive and start-up object of each program's link map, and which
        header-only libraries the compiler put into it."""
        for program in self.programs:
            map_path = os.path.join(map_folder, program["target"] + ".map")
            archives = linked_archives(map_path)
            namespaces = compiled_namespaces(map_path, [c["namespace"] for c in self.compiled_in])
            for entry in self.compiled_in:
                if entry["namespace"] in namespaces:
                    entry["linked_into"].append(program["file"])
            ours = [a for a in archives if not a.startswith("/usr/")]
            owners = dpkg_owners([a for a in archives if a.startswith("/usr/")])
            for path in sorted(archives):
                dependency = next((d for d in self.dependencies if path.startswith(d["real"] + os.sep)), None)
                if dependency:
                    if program["file"] not in dependency["linked_into"]:
                        dependency["linked_into"].append(program["file"])
                    continue
                if path in ours:
                    continue  # built here, from our own sources
                owner = owners.get(path)
                name = os.path.basename(path)
                entry = next((r for r in self.runtime if owner in r["debian_packages"] and name in r["archives"]),
                             None) or next((r for r in self.runtime if owner in r["debian_packages"]
                                            and "*" in r["archives"]), None)
                if entry is None:
                    fail("%s linked into %s comes from %s, which cmake/package-contents.json does not list "
                         "under runtime" % (path, program["file"], owner or "no Debian package"))
                entry["archives_linked"].add(name)
                if program["file"] not in entry["linked_into"]:
                    entry["linked_into"].append(program["file"])

    def runtime_linked(self):
        return [r for r in self.runtime if r["linked_into"]]

    def compiled_in_linked(self):
        return [c for c in self.compiled_in if c["linked_into"]]

    def signed_files(self):
        return [p["file"] for p in self.programs if p.get("sign")] + \
            [name for d in self.dependencies if d.get("sign") for name in d["ships"]]

    def licence_documents(self):
        """(title, the pieces it covers, text) of every licence text, in the order shipped."""
        documents = []
        for d in self.dependencies:
            for item in d["licence_files"]:
                path = os.path.join(d["path"], item["file"])
                if not os.path.exists(path):
                    fail("%s is missing: run bash scripts/deps.sh" % path)
                documents.append(("%s: %s of Debian's source package %s %s" % (
                    d["name"], item["title"], d["source_package"], d["info"]["Debian-Version"]),
                    read_text(path).strip("\n")))
        # One copy of each copyright file, titled with every piece it covers.
        covers = {}
        for r in self.runtime_linked() + self.compiled_in_linked():
            for name, version, _, _ in r["packages"]:
                path = "/usr/share/doc/%s/copyright" % name
                if not os.path.exists(path):
                    fail("%s is missing: run sudo apt-get install %s" % (path, name))
                text = read_text(path).strip("\n")
                entry = covers.setdefault(text, {"pieces": [], "package": (name, version)})
                if r["name"] not in entry["pieces"]:
                    entry["pieces"].append(r["name"])
        for text, entry in covers.items():
            documents.append(("%s: copyright file of Debian's package %s %s" % (
                ", ".join(entry["pieces"]), entry["package"][0], entry["package"][1]), text))
        return documents


def dependency_lines(d, linked_text, files):
    """A built dependency's block of VERSION.txt, from its BUILD-INFO and the bytes shipped ({name: bytes}):
    the checksum of each file as shipped, and, for one signed after its build, also as built."""
    info = d["info"]
    what = ", ".join(d["ships"]) if d["ships"] else "linked into " + linked_text
    lines = [
        "[%s] %s" % (d["name"], what),
        "Debian-Source: %s %s" % (d["source_package"], info["Debian-Version"]),
        "Debian-Patches: %s" % info["Debian-Patches"].split()[0],
        "Debian-Patches-Left-Out: %s" % info.get("Debian-Patches-Left-Out", "none"),
        "Version-Text: %s" % info["Version-Text"],
    ]
    if info.get("Newest-Listed", info["Debian-Version"]) != info["Debian-Version"]:
        lines.append("Newest-Listed: %s (listed by Debian when built, but its source could not be fetched)"
                     % info["Newest-Listed"])
    lines += ["%s: %s" % (field, info[field]) for field in d["version_fields"]]
    if "Source-Date-Epoch" in info:
        lines.append("Source-Date-Epoch: %s" % info["Source-Date-Epoch"])
    for name in d["ships"]:
        shipped = sha256_bytes(files[name])
        lines.append("SHA256-%s: %s" % (name, shipped))
        if shipped != info["SHA256-" + name]:
            lines.append("SHA256-%s-As-Built: %s" % (name, info["SHA256-" + name]))
    return lines


def and_list(names):
    return " and ".join([", ".join(names[:-1]), names[-1]]) if len(names) > 1 else "".join(names)


def version_text(facts, bundle, files):
    certificates = bundle.count(b"-----BEGIN CERTIFICATE-----")
    programs = "、".join(p["file"] for p in facts.programs)
    lines = [
        "Quillpost %s" % facts.version,
        "",
        "%s 的版本：%s" % (programs, facts.version),
        "所用的第三方组件都由 Debian 12 的源码包构建，并打上了 Debian 的补丁（安全修复）；",
        "只有专用于 Debian 自身（Linux）平台的补丁未使用，见下面的 Debian-Patches-Left-Out。",
        "The third-party parts are built from Debian 12's source packages with Debian's patches applied,",
        "except those that only fit Debian's own (Linux) platform: see Debian-Patches-Left-Out.",
        "",
        "[Quillpost]",
        "Product-Version: %s" % facts.version,
        "Source-Date-Epoch: %d (%s)" % (facts.epoch, iso_time(facts.epoch)),
        "",
    ]
    for d in facts.dependencies:
        lines += dependency_lines(d, and_list(d["linked_into"]), files) + [""]
    for c in facts.compiled_in_linked():
        name, version, _, _ = c["packages"][0]
        lines += ["[%s] header-only, compiled into %s" % (c["name"], and_list(c["linked_into"])),
                  "Debian-Package: %s %s" % (name, version), ""]
    lines += [
        "[Root certificates] inc\\cacert.pem",
        "Debian-Package: ca-certificates %s" % facts.ca_version,
        "Certificates: %d" % certificates,
        "",
        "[Compiler]",
        "Compiler: %s" % facts.dependencies[0]["info"]["Compiler"],
    ]
    for r in facts.runtime_linked():
        lines.append("%s: %s (%s; linked into %s)" % (
            r["name"], ", ".join("%s %s" % (name, version) for name, version, _, _ in r["packages"]),
            ", ".join(sorted(r["archives_linked"])), and_list(r["linked_into"])))
    lines.append("")
    return "\n".join(lines)


def licences_text(facts):
    rule = "=" * 78
    lines = [
        "Quillpost %s: third-party software and its licences" % facts.version,
        "Quillpost %s 所含的第三方软件及其许可证全文" % facts.version,
        "",
    ]
    notices = [d["notice"] for d in facts.dependencies if d.get("notice")]
    if notices:
        lines += notices + [""]
    number = 0
    for d in facts.dependencies:
        number += 1
        where = ", ".join(d["ships"]) if d["ships"] else "linked into " + and_list(d["linked_into"])
        lines.append("%d. %s %s (%s): %s." % (number, d["name"], upstream(d["info"]["Debian-Version"]), where,
                                              d["licence_name"]))
    for r in facts.runtime_linked():
        number += 1
        lines.append("%d. %s (linked into %s): %s, from %s." % (
            number, r["name"], and_list(r["linked_into"]), r["licence"],
            ", ".join("%s %s" % (name, version) for name, version, _, _ in r["packages"])))
    for c in facts.compiled_in_linked():
        number += 1
        name, version, _, _ = c["packages"][0]
        lines.append("%d. %s %s (header-only, compiled into %s): %s, from %s %s." % (
            number, c["name"], upstream(version), and_list(c["linked_into"]), c["licence_name"], name, version))
    lines.append("")
    for title, text in facts.licence_documents():
        lines += [rule, title, rule, "", text, ""]
    return "\n".join(lines)


def spdx_id(text):
    return re.sub(r"[^A-Za-z0-9.-]", "-", text)


def purl(package, version):
    return "pkg:deb/debian/%s@%s?arch=source" % (package, urllib.parse.quote(version, safe=".+~-"))


def sbom_json(facts, files, top):
    """SBOM.spdx.json (SPDX 2.3) for the files to be shipped, {name: bytes} in shipped order."""
    product = "SPDXRef-Package-Quillpost"
    file_ids = {name: "SPDXRef-File-%d-%s" % (i, spdx_id(name)) for i, name in enumerate(files, 1)}
    packages = [{
        "SPDXID": product, "name": "Quillpost", "versionInfo": facts.version,
        "supplier": "Organization: %s" % facts.maker, "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
        "licenseConcluded": "NOASSERTION", "licenseDeclared": "NOASSERTION", "copyrightText": "NOASSERTION",
        "primaryPackagePurpose": "APPLICATION",
    }]
    relationships = [{"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                      "relatedSpdxElement": product}]
    relationships += [{"spdxElementId": product, "relationshipType": "CONTAINS", "relatedSpdxElement": file_ids[n]}
                      for n in files]
    program_ids = {p["file"]: file_ids[p["file"]] for p in facts.programs}
    for d in facts.dependencies:
        info = d["info"]
        package_id = "SPDXRef-Package-" + spdx_id(d["source_package"])
        left_out = info.get("Debian-Patches-Left-Out", "none")
        packages.append({
            "SPDXID": package_id, "name": d["source_package"], "versionInfo": info["Debian-Version"],
            "supplier": "Organization: Debian", "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
            "licenseConcluded": "NOASSERTION", "licenseDeclared": d["licence"], "copyrightText": "NOASSERTION",
            "primaryPackagePurpose": "LIBRARY",
            "sourceInfo": "Built for 32-bit Windows from Debian's source package %s %s with %d Debian patches "
                          "applied: %s. Left out: %s." % (d["source_package"], info["Debian-Version"],
                                                         len(d["patches"]), ", ".join(d["patches"]) or "none",
                                                         left_out),
            "comment": "Version text: %s" % info["Version-Text"],
            "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                              "referenceLocator": purl(d["source_package"], info["Debian-Version"])}],
        })
        relationships += [{"spdxElementId": file_ids[n], "relationshipType": "GENERATED_FROM",
                           "relatedSpdxElement": package_id} for n in d["ships"]]
        relationships += [{"spdxElementId": program_ids[p], "relationshipType": "STATIC_LINK",
                           "relatedSpdxElement": package_id} for p in d["linked_into"]]
    for r in facts.runtime_linked():
        package_id = "SPDXRef-Package-" + spdx_id(r["name"])
        versions = sorted({version for _, version, _, _ in r["packages"]})
        sources = sorted({(source, version) for _, _, source, version in r["packages"]})
        packages.append({
            "SPDXID": package_id, "name": r["name"], "versionInfo": ", ".join(versions),
            "supplier": "Organization: Debian", "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
            "licenseConcluded": "NOASSERTION", "licenseDeclared": r["licence"], "copyrightText": "NOASSERTION",
            "primaryPackagePurpose": "LIBRARY",
            "sourceInfo": "Linked from Debian's package%s %s (%s); source package %s." % (
                "s" if len(r["packages"]) > 1 else "",
                ", ".join("%s %s" % (name, version) for name, version, _, _ in r["packages"]),
                ", ".join(sorted(r["archives_linked"])),
                ", ".join("%s %s" % s for s in sources)),
            "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                              "referenceLocator": purl(source, version)} for source, version in sources],
        })
        relationships += [{"spdxElementId": program_ids[p], "relationshipType": "STATIC_LINK",
                           "relatedSpdxElement": package_id} for p in r["linked_into"]]
    for c in facts.compiled_in_linked():
        package_id = "SPDXRef-Package-" + spdx_id(c["name"])
        name, version, source, source_version = c["packages"][0]
        packages.append({
            "SPDXID": package_id, "name": c["name"], "versionInfo": version,
            "supplier": "Organization: Debian", "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
            "licenseConcluded": "NOASSERTION", "licenseDeclared": c["licence"], "copyrightText": "NOASSERTION",
            "primaryPackagePurpose": "LIBRARY",
            "sourceInfo": "Header-only, compiled into the programs from Debian's package %s %s; source package "
                          "%s %s." % (name, version, source, source_version),
            "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                              "referenceLocator": purl(source, source_version)}],
        })
        relationships += [{"spdxElementId": program_ids[p], "relationshipType": "STATIC_LINK",
                           "relatedSpdxElement": package_id} for p in c["linked_into"]]
    ca_id = "SPDXRef-Package-ca-certificates"
    _, ca_source, ca_source_version = debian_package("ca-certificates")
    packages.append({
        "SPDXID": ca_id, "name": "ca-certificates", "versionInfo": facts.ca_version,
        "supplier": "Organization: Debian", "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
        "licenseConcluded": "NOASSERTION", "licenseDeclared": "MPL-2.0", "copyrightText": "NOASSERTION",
        "primaryPackagePurpose": "DATA",
        "sourceInfo": "The root certificates of Debian's package ca-certificates %s." % facts.ca_version,
        "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                          "referenceLocator": purl(ca_source, ca_source_version)}],
    })
    relationships.append({"spdxElementId": file_ids["inc/cacert.pem"], "relationshipType": "GENERATED_FROM",
                          "relatedSpdxElement": ca_id})
    spdx_files = [{
        "SPDXID": file_ids[name], "fileName": "./%s%s" % (top, name),
        "checksums": [{"algorithm": "SHA1", "checksumValue": hashlib.sha1(data).hexdigest()},
                      {"algorithm": "SHA256", "checksumValue": sha256_bytes(data)}],
        "licenseConcluded": "NOASSERTION", "copyrightText": "NOASSERTION",
    } for name, data in files.items()]
    identity = sha256_bytes("".join("%s %s\n" % (sha256_bytes(data), name) for name, data in files.items()).encode())
    document = {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": "quillpost-%s-win32" % facts.version,
        "documentNamespace": "https://spdx.quillpost.invalid/quillpost-%s-win32-%s" % (facts.version, identity),
        "creationInfo": {"created": iso_time(facts.epoch),
                         "creators": ["Organization: %s" % facts.maker, "Tool: quillpost-make-package-%s"
                                      % facts.version]},
        "packages": packages,
        "files": spdx_files,
        "relationships": relationships,
        "hasExtractedLicensingInfos": [{
            "licenseId": "LicenseRef-Public-Domain", "name": "Public domain",
            "extractedText": "The files so marked in the package's copyright file are in the public domain.",
        }],
    }
    return (json.dumps(document, indent=2, ensure_ascii=False) + "\n").encode("utf-8")


def sign(data, name, args):
    """The file signed with Authenticode (SHA-256); the password is read by osslsigncode from its file."""
    with tempfile.TemporaryDirectory() as tmp:
        unsigned, signed = os.path.join(tmp, "in-" + name), os.path.join(tmp, name)
        with open(unsigned, "wb") as f:
            f.write(data)
        command = ["osslsigncode", "sign", "-pkcs12", args.sign_pkcs12, "-readpass", args.sign_password_file,
                   "-h", "sha256", "-n", "Quillpost"]
        if args.sign_timestamp_url:
            command += ["-ts", args.sign_timestamp_url]
        command += ["-in", unsigned, "-out", signed]
        try:
            result = subprocess.run(command, capture_output=True, text=True, errors="replace")
        except OSError:
            fail("osslsigncode is not installed: run sudo bash scripts/deps.sh")
        if result.returncode != 0 or not os.path.exists(signed):
            fail("signing %s failed:\n%s%s" % (name, result.stdout, result.stderr))
        return read_bytes(signed)


UNICODE_PATH_FIELD = 0x7075  # the Info-ZIP Unicode Path extra field (APPNOTE 4.6.9)
LANGUAGE_ENCODING_FLAG = 0x800  # general purpose bit 11: the name is UTF-8 (APPNOTE 4.4.4)


def stored_name(info):
    """An entry's name as its header holds it, in bytes (zipfile decodes it as its flag says)."""
    return info.filename.encode("utf-8" if info.flag_bits & LANGUAGE_ENCODING_FLAG else "cp437")


def unicode_path_field(name):
    """The extra field that gives name in UTF-8 beside its GBK bytes: version 1, the CRC-32
    of the name as the header stores it, the UTF-8 name."""
    stored = name.encode("gbk")
    data = struct.pack("<BI", 1, zlib.crc32(stored)) + name.encode("utf-8")
    return struct.pack("<HH", UNICODE_PATH_FIELD, len(data)) + data


def unicode_path(info):
    """The UTF-8 name of an entry's Unicode Path extra field when it has one that matches its
    stored name (its CRC), else None."""
    extra, at = info.extra, 0
    while at + 4 <= len(extra):
        kind, size = struct.unpack_from("<HH", extra, at)
        data = extra[at + 4:at + 4 + size]
        if kind == UNICODE_PATH_FIELD and size >= 5 and data[0] == 1:
            if struct.unpack_from("<I", data, 1)[0] == zlib.crc32(stored_name(info)):
                return data[5:].decode("utf-8")
        at += 4 + size
    return None


class GbkZipInfo(zipfile.ZipInfo):
    """An entry whose name is written as GBK bytes, without the language encoding flag."""

    def _encodeFilenameFlags(self):
        return self.filename.encode("gbk"), self.flag_bits & ~LANGUAGE_ENCODING_FLAG


def add(archive, name, data, epoch):
    """One entry, the same bytes on every machine: the given time, fixed attributes, deflated at level 9."""
    info = GbkZipInfo(name, date_time=datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).timetuple()[:6])
    if not name.isascii():
        info.extra = unicode_path_field(name)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 3
    info.external_attr = 0o644 << 16
    archive.writestr(info, data, compresslevel=9)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Builds the operator's package.")
    parser.add_argument("--bin", required=True, help="the Windows build's bin folder")
    parser.add_argument("--deps", required=True, help="the dependency cache of scripts/deps.sh")
    parser.add_argument("--version", required=True, help="the product version")
    parser.add_argument("--strip", required=True, help="the MinGW strip tool")
    parser.add_argument("--link-maps", required=True, help="the folder of the programs' link maps")
    parser.add_argument("--source", required=True, help="the source folder (its last commit dates the files)")
    parser.add_argument("--maker", default="Korvel", help="the maker, the package's supplier in the SBOM")
    parser.add_argument("--output", required=True, help="the zip file to write")
    parser.add_argument("--contents", default=CONTENTS, help="what the package ships (cmake/package-contents.json)")
    parser.add_argument("--sign-pkcs12", default="", help="PKCS#12 file of the signing certificate and key")
    parser.add_argument("--sign-password-file", default="", help="file that holds the PKCS#12 file's password")
    parser.add_argument("--sign-timestamp-url", default="", help="RFC 3161 time-stamp server")
    args = parser.parse_args(argv)
    if not re.fullmatch(r"[0-9A-Za-z.+-]+", args.version):
        fail("unusable version %r" % args.version)
    if args.sign_pkcs12:
        for what, path in (("QP_SIGN_PKCS12", args.sign_pkcs12), ("QP_SIGN_PASSWORD_FILE", args.sign_password_file)):
            if not path or not os.path.isfile(path):
                fail("%s names no file (%r): nothing can be signed" % (what, path))

    with open(args.contents, encoding="utf-8") as f:
        contents = json.load(f)
    epoch = source_date_epoch(args.source)
    facts = Facts(args, contents, epoch)
    bundle_path = os.path.join(args.bin, "inc", "cacert.pem")
    if not os.path.exists(bundle_path):
        fail("%s is missing: build the msgboard target first" % bundle_path)
    bundle = read_bytes(bundle_path)

    files = {}
    for program in facts.programs:
        files[program["file"]] = stripped(args.strip, os.path.join(args.bin, program["file"]), epoch)
    for d in facts.dependencies:
        for name in d["ships"]:
            files[name] = read_bytes(os.path.join(d["path"], name))
    if args.sign_pkcs12:
        for name in facts.signed_files():
            files[name] = sign(files[name], name, args)
        print("make-package: signed %s with %s" % (", ".join(facts.signed_files()), args.sign_pkcs12))
    else:
        print("make-package: not signed (set QP_SIGN_PKCS12 and QP_SIGN_PASSWORD_FILE to sign)")
    files["Guest.ini.sample"] = notepad_text(read_text(os.path.join(ASSETS, "Guest.sample.ini")))
    files["使用说明.txt"] = notepad_text(read_text(os.path.join(ASSETS, "使用说明.txt")))
    files["VERSION.txt"] = notepad_text(version_text(facts, bundle, files))
    files["THIRD-PARTY-LICENSES.txt"] = notepad_text(licences_text(facts))
    files["inc/bg.jpg"] = background_jpeg()
    files["inc/cacert.pem"] = bundle

    top = "quillpost-%s/" % args.version
    sbom = sbom_json(facts, files, top)
    with zipfile.ZipFile(args.output + ".tmp", "w") as archive:
        for name, data in files.items():
            add(archive, top + name, data, epoch)
        add(archive, top + SBOM_NAME, sbom, epoch)
    os.replace(args.output + ".tmp", args.output)
    sums = os.path.join(os.path.dirname(os.path.abspath(args.output)), "SHA256SUMS")
    with open(sums + ".tmp", "w", encoding="utf-8") as f:
        f.write("%s  %s\n" % (sha256(args.output), os.path.basename(args.output)))
    os.replace(sums + ".tmp", sums)


def extract(zip_path, folder):
    """Unpacks a package made by main() into folder, each name read from its Unicode Path extra
    field, or else as its flag says (UTF-8 with the language encoding flag, GBK as a Chinese
    Windows reads it without)."""
    with zipfile.ZipFile(zip_path) as archive:
        for info in archive.infolist():
            name = unicode_path(info) or stored_name(info).decode(
                "utf-8" if info.flag_bits & LANGUAGE_ENCODING_FLAG else "gbk")
            target = os.path.join(folder, *name.split("/"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(archive.read(info))


if __name__ == "__main__":
    main()
