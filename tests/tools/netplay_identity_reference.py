#!/usr/bin/env python3
"""Independent reference for the netplay content identities.

Recomputes, from the description of their byte encodings alone and with
Python's hashlib (no code shared with the runtime), the two SHA-256 texts a
netplay match agrees on, so the unit tests can check the C++ implementation:

  content  the content identity of an id under a title netplay profile
  settings the fingerprint of a title profile's agreed settings

Usage:
  netplay_identity_reference.py content FILE.json
  netplay_identity_reference.py settings FILE.json

content FILE.json holds {"id", "simulation_plugin", "version", "aspects",
"aspect_code", "rollback", "savestates", "content_flag", "texture_banks",
"renderer_plugin", "settings_package", "settings_feature",
"options_identity", "renderer_option", "renderer_option_value"}; a missing
or null text is absent. settings FILE.json holds {"package", "version",
"feature", "options": {id: value}}.

The output is one line of 64 lower-case hex digits.
"""
import hashlib
import json
import sys


def text(value):
    """A text and its terminator; an absent text is a single zero byte."""
    return (value or "").encode("utf-8") + b"\0"


def content_identity(d):
    h = hashlib.sha256()
    h.update(b"psx-trusted-netplay-profile-v1\0")
    h.update(text((d.get("id") or "").lower()))
    h.update(text(d.get("simulation_plugin")))
    h.update(text(d.get("version")))
    low = d.get("aspects", 0) & 0xFF
    code = 0 if low == 0 else d.get("aspect_code", 0)
    flags = [low, code]
    for key in ("rollback", "savestates", "content_flag", "texture_banks"):
        flags.append(1 if d.get(key) else 0)
    h.update(bytes(flags))
    h.update(text(d.get("renderer_plugin") if code != 0 else None))
    if d.get("settings_package") is not None:
        for key in ("settings_package", "settings_feature", "options_identity", "renderer_plugin",
                    "renderer_option", "renderer_option_value"):
            h.update(text(d.get(key)))
    return h.hexdigest()


def settings_fingerprint(d):
    body = "psx-trusted-settings-v1\n%s\n%s\n%s\n" % (d["package"], d["version"], d["feature"])
    for key in sorted(d.get("options", {})):
        body += "%s=%s\n" % (key, d["options"][key])
    return hashlib.sha256(body.encode("utf-8")).hexdigest()


def main(argv):
    if len(argv) != 3 or argv[1] not in ("content", "settings"):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[2], encoding="utf-8") as f:
        data = json.load(f)
    print(content_identity(data) if argv[1] == "content" else settings_fingerprint(data))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
