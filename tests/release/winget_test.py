"""winget's manifests in a release folder, checked against the rules of
winget's manifest schema 1.6.0 (required fields, patterns, lengths, the
values allowed) and against the release: the installer they name, at the
address the release was given (KESTOV_RELEASE_URL), with its SHA-256; the
installer's own statuses (cmake/NSIS.template.in) mapped to winget's
responses.

    KESTOV_RELEASE_URL=https://... python3 tests/release/winget_test.py build/release
"""

import datetime
import hashlib
import os
import re
import sys

import yaml

SRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
ID = "Dorvanta.KestovLog"
# The schema's patterns.
IDENTIFIER = r'^[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}(\.[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}){1,7}$'
VERSION = r'^[^\\/:\*\?"<>\|\x01-\x1f]+$'
LOCALE = r'^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$'
PART = r'(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])'
MANIFESTVERSION = r'^%s(\.%s){2}$' % (PART, PART)
URL = r'^([Hh][Tt][Tt][Pp][Ss]?)://.+$'
SHA256 = r'^[A-Fa-f0-9]{64}$'
RESPONSES = {"packageInUse", "packageInUseByApplication", "installInProgress", "fileInUse",
             "missingDependency", "diskFull", "insufficientMemory", "invalidParameter",
             "noNetwork", "contactSupport", "rebootRequiredToFinish", "rebootRequiredForInstall",
             "rebootInitiated", "cancelledByUser", "alreadyInstalled", "downgrade",
             "blockedByPolicy", "systemNotSupported", "custom"}
# Each kind's required fields, and every field its schema allows.
REQUIRED = {
    "version": {"PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType",
                "ManifestVersion"},
    "defaultLocale": {"PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher",
                      "PackageName", "License", "ShortDescription", "ManifestType",
                      "ManifestVersion"},
    "installer": {"PackageIdentifier", "PackageVersion", "Installers", "ManifestType",
                  "ManifestVersion"},
}
ALLOWED = {
    "version": REQUIRED["version"],
    "defaultLocale": REQUIRED["defaultLocale"] | {
        "PublisherUrl", "PublisherSupportUrl", "PrivacyUrl", "Author", "PackageUrl",
        "LicenseUrl", "Copyright", "CopyrightUrl", "Description", "Moniker", "Tags",
        "Agreements", "Documentations", "ReleaseNotes", "ReleaseNotesUrl", "PurchaseUrl",
        "InstallationNotes", "Icons"},
    "installer": REQUIRED["installer"] | {
        "Channel", "InstallerLocale", "Platform", "MinimumOSVersion", "InstallerType",
        "NestedInstallerType", "NestedInstallerFiles", "Scope", "InstallModes",
        "InstallerSwitches", "InstallerSuccessCodes", "ExpectedReturnCodes", "UpgradeBehavior",
        "Commands", "Protocols", "FileExtensions", "Dependencies", "PackageFamilyName",
        "ProductCode", "Capabilities", "RestrictedCapabilities", "Markets",
        "InstallerAbortsTerminal", "ReleaseDate", "InstallLocationRequired",
        "RequireExplicitUpgrade", "DisplayInstallWarnings", "UnsupportedOSArchitectures",
        "UnsupportedArguments", "AppsAndFeaturesEntries", "ElevationRequirement",
        "InstallationMetadata", "DownloadCommandProhibited"},
}
LENGTHS = {"Publisher": (2, 256), "PackageName": (2, 256), "License": (3, 512),
           "ShortDescription": (3, 256), "Description": (3, 10000), "Copyright": (3, 512)}

results = []


def check(ok, text):
    results.append(bool(ok))
    print("%s - %s" % ("ok" if ok else "not ok", text))


def matches(pattern, value, most=None):
    return (isinstance(value, str) and re.match(pattern, value) is not None
            and (most is None or len(value) <= most))


def main(folder):
    url = os.environ.get("KESTOV_RELEASE_URL", "").rstrip("/")
    check(url, "KESTOV_RELEASE_URL names the address the release was given")
    with open(os.path.join(SRC, "CMakeLists.txt")) as f:
        version = re.search(r"^project\(kestov-log VERSION ([^ )]+)", f.read(), re.M).group(1)
    with open(os.path.join(SRC, "cmake", "NSIS.template.in")) as f:
        statuses = dict(re.findall(r"^ *!define (INUSE|FAILED)_STATUS ([0-9]+)$", f.read(), re.M))
    installer = "kestov-log-%s-win64-setup.exe" % version
    names = {"version": ID + ".yaml", "defaultLocale": ID + ".locale.en-US.yaml",
             "installer": ID + ".installer.yaml"}
    m = {}
    for kind, name in names.items():
        path = os.path.join(folder, name)
        try:
            with open(path, encoding="utf-8") as f:
                m[kind] = yaml.safe_load(f)
        except (OSError, yaml.YAMLError) as e:
            check(False, "%s is there and is YAML: %s" % (name, e))
            continue
        d = m[kind]
        check(isinstance(d, dict), "%s is a YAML mapping" % name)
        if not isinstance(d, dict):
            del m[kind]
            continue
        missing = REQUIRED[kind] - d.keys()
        check(not missing, "%s has every required field%s"
              % (name, " (not: %s)" % ", ".join(sorted(missing)) if missing else ""))
        unknown = d.keys() - ALLOWED[kind]
        check(not unknown, "%s has no field the schema lacks%s"
              % (name, " (%s)" % ", ".join(sorted(unknown)) if unknown else ""))
        check(d.get("ManifestType") == kind, "%s: ManifestType %s" % (name, kind))
        check(matches(MANIFESTVERSION, d.get("ManifestVersion")) and
              d.get("ManifestVersion") == "1.6.0", "%s: ManifestVersion 1.6.0" % name)
        check(matches(IDENTIFIER, d.get("PackageIdentifier"), 128) and
              d.get("PackageIdentifier") == ID, "%s: PackageIdentifier %s" % (name, ID))
        check(matches(VERSION, d.get("PackageVersion"), 128) and d.get("PackageVersion") == version,
              "%s: PackageVersion %s, a string (is %r)" % (name, version, d.get("PackageVersion")))
        for field, (least, most) in LENGTHS.items():
            if field in d:
                v = d[field]
                check(isinstance(v, str) and least <= len(v) <= most,
                      "%s: %s of %d to %d characters" % (name, field, least, most))
    if set(m) != set(names):
        return

    v, loc, ins = m["version"], m["defaultLocale"], m["installer"]
    check(matches(LOCALE, v["DefaultLocale"], 20) and v["DefaultLocale"] == loc["PackageLocale"]
          == "en-US", "the default locale is en-US, the locale manifest's")
    check(loc["Publisher"] == "Dorvanta" and loc["PackageName"] == "KESTOV - LOG",
          "publisher Dorvanta, name KESTOV - LOG (are %r, %r)"
          % (loc["Publisher"], loc["PackageName"]))
    check(ins.get("InstallerType") == "nullsoft" and ins.get("Scope") == "user",
          "a per-user nullsoft installer")
    check(ins.get("UpgradeBehavior") == "install",
          "an upgrade installs over the installed version (UpgradeBehavior install)")
    check(ins.get("ProductCode") == "kestov-log",
          "ProductCode is the installer's entry in Apps & features")
    check(isinstance(ins.get("ReleaseDate"), datetime.date), "ReleaseDate is a date")
    codes = ins.get("ExpectedReturnCodes") or []
    got = {c.get("InstallerReturnCode"): c.get("ReturnResponse") for c in codes
           if isinstance(c, dict)}
    check(len(got) == len(codes) and all(isinstance(k, int) and k != 0 for k in got) and
          all(r in RESPONSES for r in got.values()),
          "ExpectedReturnCodes: distinct codes other than 0, each a response of the schema")
    inuse, failed = int(statuses.get("INUSE", -1)), int(statuses.get("FAILED", -1))
    check(got.get(inuse) == "packageInUse",
          "the installer's status of a file in use (%d) is packageInUse" % inuse)
    check(failed in got and got[failed] != "packageInUse",
          "its failure status (%d) has a response of its own (%s)" % (failed, got.get(failed)))
    inst = ins.get("Installers") or []
    check(len(inst) == 1 and isinstance(inst[0], dict), "one installer")
    if len(inst) != 1 or not isinstance(inst[0], dict):
        return
    i = inst[0]
    check(i.get("Architecture") == "x64", "for x64")
    want = url + "/" + installer
    check(matches(URL, i.get("InstallerUrl"), 2048) and i.get("InstallerUrl") == want,
          "InstallerUrl is %s (is %s)" % (want, i.get("InstallerUrl")))
    try:
        with open(os.path.join(folder, installer), "rb") as f:
            sha = hashlib.sha256(f.read()).hexdigest()
    except OSError as e:
        sha = str(e)
    check(matches(SHA256, i.get("InstallerSha256")) and i["InstallerSha256"].lower() == sha,
          "InstallerSha256 is the SHA-256 of %s (%s)" % (installer, sha))


main(sys.argv[1])
print("winget manifests: %d passed, %d failed" % (results.count(True), results.count(False)))
sys.exit(0 if results and all(results) else 1)
