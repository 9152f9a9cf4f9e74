"""Writes and reads the Qtractor sessions of scripts/checks/check-qtractor.sh.

  session.py write OUT.qtr CLAP_FILE PARAMS [STATE]
      A session with one stereo audio track, monitored (so that Qtractor runs its plug-ins while
      stopped), holding the CLAP plug-in. PARAMS: the four parameters' values, such as
      60,45,30,80. STATE: what the plug-in's state holds: the same four values, or "garbage"
      for bytes the plug-in must refuse; without it the session has no state.
  session.py read SESSION.qtr
      What Qtractor saved of the plug-ins: a line per plug-in, parameter and state value.
"""
import base64
import re
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

# In index order, as the plug-in lists them, with the ids of the plug-in's state.
PARAMS = [("Low Clean", "lowClean"), ("Mid Clean", "midClean"),
          ("High Clean", "highClean"), ("Mix", "mix")]


def pluginState(values):
    """The plug-in's own state: its parameters' XML, framed as the framework's binary XML."""
    if values == "garbage":
        return b"VC2!" + bytes(range(256)) * 4
    xml = '<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS>' + "".join(
        '<PARAM id="%s" value="%s"/>' % (ident, value)
        for (_, ident), value in zip(PARAMS, values.split(","))) + "</PARAMETERS>"
    data = xml.encode()
    return b"VC2!" + struct.pack("<I", len(data)) + data + b"\0"


def qtractorBlob(data):
    """Qtractor keeps a CLAP state as Qt's qCompress() output (big-endian length, then zlib), in base64."""
    return base64.b64encode(struct.pack(">I", len(data)) + zlib.compress(data)).decode()


def unblob(text):
    raw = base64.b64decode(re.sub(r"\s+", "", text))
    data = zlib.decompress(raw[4:])
    if struct.unpack(">I", raw[:4])[0] != len(data):
        raise ValueError("state length does not match its data")
    return data


def write(out, clapFile, params, state=None):
    values = params.split(",")
    if len(values) != len(PARAMS):
        sys.exit("session.py: PARAMS needs %d values, got %r" % (len(PARAMS), params))
    paramLines = "\n".join('      <param name="%s" index="%d">%s</param>' % (name, i, value)
                           for i, ((name, _), value) in enumerate(zip(PARAMS, values)))
    configs = ""
    if state is not None:
        configs = ('     <configs>\n      <config key="state">%s</config>\n     </configs>\n'
                   % qtractorBlob(pluginState(state)))
    with open(out, "w") as f:
        f.write("""<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE qtractorSession>
<session name="check">
 <properties>
  <sample-rate>48000</sample-rate>
 </properties>
 <tracks>
  <track name="Sorvane" type="audio">
   <properties>
    <input-bus>Master</input-bus>
    <output-bus>Master</output-bus>
   </properties>
   <state>
    <monitor>1</monitor>
   </state>
   <plugins>
    <plugin type="CLAP">
     <filename>%s</filename>
     <index>0</index>
     <activated>1</activated>
%s     <params>
%s
     </params>
    </plugin>
   </plugins>
  </track>
 </tracks>
</session>
""" % (clapFile, configs, paramLines))


def read(path):
    root = ET.parse(path).getroot()
    print("saved-by %s" % root.get("version", "-"))
    for plugin in root.iter("plugin"):
        print("plugin %s %s %s" % (plugin.get("type"), plugin.findtext("label"), plugin.findtext("activated")))
        params = sorted(plugin.iter("param"), key=lambda p: int(p.get("index")))
        for p in params:
            print("param %s %s = %s" % (p.get("index"), p.get("name"), p.text))
        for config in plugin.iter("config"):
            if config.get("key") != "state":
                continue
            data = unblob(config.text)
            if data[:4] != b"VC2!":
                print("state unreadable")
                continue
            length = struct.unpack("<I", data[4:8])[0]
            xml = ET.fromstring(data[8:8 + length].decode())
            for p in sorted(xml.iter("PARAM"), key=lambda p: p.get("id")):
                print("state %s = %s" % (p.get("id"), p.get("value")))


if __name__ == "__main__":
    if len(sys.argv) in (5, 6) and sys.argv[1] == "write":
        write(*sys.argv[2:])
    elif len(sys.argv) == 3 and sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        sys.exit(__doc__)
