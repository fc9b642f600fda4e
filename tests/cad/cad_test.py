#!/usr/bin/env python3
"""The DXF and LandXML outputs read as their users' tools read them.

Usage: cad_test.py --tsimport PATH --examples DIR --work DIR [unittest arguments]
DXF: ezdxf's recover and audit (Debian python3-ezdxf), and LibreCAD's dxf2pdf where it is installed;
LandXML: a parse of its own (ElementTree), each CgPoint and RawObservation against the JSON output of
the same run. Exits 77 (skipped) when ezdxf is missing.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

try:
    import ezdxf
    from ezdxf import recover
except ImportError:
    ezdxf = None

ARGS = None
NS = {"x": "http://www.landxml.org/schema/LandXML-1.2"}

# Names and codes that DXF text would take for commands (%%c is a diameter sign, braces group in
# MTEXT) or cannot hold in its code page.
SPECIAL = """01NM DAY 2026-12-14
02NM TS670 SN204117
03NM 41111
04NM 6.5
05NM 100.4
A,50%%c,100.000,200.000,10.000
B,Пётр{1},ЗНАК,110.000,210.000,11.000
C,50%%c,,100.000,200.000,10.000,1.5
D,Пётр{1},BS,45.0,90.0,14.142,14.142
D,X1,,90.0,90.0,10.0,10.0
"""


def run(*args, status=0):
    done = subprocess.run([ARGS.tsimport, *args], cwd=ARGS.work, capture_output=True, text=True)
    if done.returncode != status:
        raise AssertionError(f"tsimport {' '.join(args)}: status {done.returncode}\n{done.stderr}")
    return done


def survey_json(*args):
    return json.loads(run("--format", "json", *args).stdout)


def read_dxf(path):
    doc, auditor = recover.readfile(path)
    return doc, auditor


class DxfTest(unittest.TestCase):
    def setUp(self):
        self.traverse = os.path.join(ARGS.examples, "day_traverse.txt")

    def drawing(self, name, *args):
        path = os.path.join(ARGS.work, name)
        run("--format", "dxf", "-o", path, *args)
        doc, auditor = read_dxf(path)
        self.assertEqual([e.message for e in auditor.errors], [])
        self.assertEqual([f.message for f in auditor.fixes], [], "recover had to repair it")
        audit = doc.audit()
        self.assertEqual([e.message for e in audit.errors], [])
        self.assertEqual([f.message for f in audit.fixes], [])
        return doc, path

    # Regression: points invisible ($PDMODE 0), every layer colour 7, computed and adjusted on one
    # layer, K1's name three times, no traverse line, limits 12 by 9, heights drawn as 0 m.
    def test_traverse_is_a_drawing_a_cad_user_can_work_with(self):
        doc, _ = self.drawing("traverse.dxf", self.traverse)
        header = doc.header
        self.assertNotIn(header["$PDMODE"], (0, 1), "points drawn as dots or not at all")
        self.assertEqual(header["$INSUNITS"], 6)
        colours = {layer.dxf.name: layer.dxf.color for layer in doc.layers}
        kinds = ["POINTS", "STATIONS", "COMPUTED", "ADJUSTED", "OBSERVATIONS", "TRAVERSES"]
        self.assertEqual(len({colours[k] for k in kinds}), len(kinds), colours)

        survey = survey_json(self.traverse)["files"][0]
        msp = doc.modelspace()
        marks = {}
        for point in msp.query("POINT"):
            marks.setdefault((round(point.dxf.location.x, 6), round(point.dxf.location.y, 6)), []).append(point)
        for item in survey["points"] + survey["stations"]:
            if "e" not in item:
                continue
            found = marks.get((round(item["e"], 6), round(item["n"], 6)), [])
            self.assertTrue(found, item["name"])
            for point in found:
                if "z" in item:
                    self.assertAlmostEqual(point.dxf.location.z, item["z"], places=9)
                    self.assertFalse(point.dxf.layer.endswith("_2D"), item["name"])
                else:
                    self.assertTrue(point.dxf.layer.endswith("_2D"), f"{item['name']} has no height")
        kinds_of = {item["source"] for item in survey["points"] + survey["stations"]}
        self.assertIn("computed", kinds_of)

        names = [text.dxf.text for text in msp.query("TEXT")]
        wanted = {item["name"] for item in survey["points"] + survey["stations"] if "e" in item}
        self.assertTrue(wanted <= set(names))
        self.assertEqual(names.count("K1"), 1, "K1 is a point and a station at one place")

        extmin, extmax = header["$EXTMIN"], header["$EXTMAX"]
        limmin, limmax = header["$LIMMIN"], header["$LIMMAX"]
        for point in msp.query("POINT"):
            at = point.dxf.location
            self.assertTrue(extmin[0] <= at.x <= extmax[0] and extmin[1] <= at.y <= extmax[1])
            self.assertTrue(limmin[0] <= at.x <= limmax[0] and limmin[1] <= at.y <= limmax[1])

        traverses = msp.query("LWPOLYLINE[layer=='TRAVERSES']")
        self.assertEqual(len(traverses), len(survey["traverses"]))
        stations = survey["traverses"][0]["stations"]
        self.assertEqual(len(traverses[0]), len(stations))

    def test_names_are_escaped_as_cad_programs_read_them(self):
        path = os.path.join(ARGS.work, "special.txt")
        with open(path, "w", encoding="utf-8") as out:
            out.write(SPECIAL)
        doc, dxf = self.drawing("special.dxf", "--encoding", "utf-8", "special.txt")
        texts = {text.plain_text() for text in doc.modelspace().query("TEXT")}
        self.assertTrue({"Пётр{1}", "ЗНАК"} <= texts, texts)
        with open(dxf, encoding="cp1252", errors="replace") as text:
            raw = text.read()
        # Each % as %%%, a percent sign in AutoCAD's text codes, so that %%c is no diameter sign
        # (ezdxf's plain_text does not know %%%).
        self.assertIn("\n50%%%%%%c\n", raw)
        self.assertIn("\\U+041F", raw, "upper case, as other readers expect")
        self.assertNotIn("\\U+041f", raw)

        doc, _ = self.drawing("codes.dxf", "--dxf-layers", "code", self.traverse)
        layers = {layer.dxf.name for layer in doc.layers}
        self.assertTrue({"CODE_POLE_2D", "CODE_PILLAR"} <= layers, layers)
        codes = {p.dxf.layer for p in doc.modelspace().query("POINT")}
        self.assertIn("CODE_TREE_2D", codes)

    # Regression: a DXF with --to-crs EPSG:4326 was drawn in degrees, with 0.5-degree letters.
    def test_degrees_are_refused_and_feet_said(self):
        done = run("--crs", "EPSG:32637", "--to-crs", "EPSG:4326", "--format", "dxf", "-o", "deg.dxf",
                   self.traverse, status=2)
        self.assertIn("(degrees)", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(ARGS.work, "deg.dxf")))
        for scale in ("0", "-5", "1:500", "nan"):
            done = run("--format", "dxf", "--dxf-scale", scale, "-o", "bad.dxf", self.traverse, status=2)
            self.assertIn("--dxf-scale takes", done.stderr)
        doc, _ = self.drawing("feet.dxf", "--crs", "EPSG:2263", self.traverse)
        self.assertEqual(doc.header["$INSUNITS"], 21, "US survey feet")

    @unittest.skipUnless(shutil.which("librecad") and shutil.which("pdftoppm"),
                         "LibreCAD or poppler-utils missing: bash scripts/setup.sh all")
    def test_librecad_draws_it(self):
        _, dxf = self.drawing("drawn.dxf", "--dxf-scale", "2000", self.traverse)
        pdf = os.path.join(ARGS.work, "drawn.pdf")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        subprocess.run(["librecad", "dxf2pdf", "-a", "-o", pdf, dxf], check=True, env=env,
                       capture_output=True, timeout=300)
        subprocess.run(["pdftoppm", "-png", "-scale-to", "1000", pdf, os.path.join(ARGS.work, "drawn")],
                       check=True, timeout=300)
        png = os.path.join(ARGS.work, "drawn-1.png")
        self.assertGreater(os.path.getsize(png), 5000, "an empty page")


class LandXmlTest(unittest.TestCase):
    def test_every_point_and_sight_as_the_json_has_it(self):
        for name in ("day_traverse.txt", "traverse.txt", "feet_gons.txt"):
            with self.subTest(name):
                source = os.path.join(ARGS.examples, name)
                path = os.path.join(ARGS.work, name + ".xml")
                run("--format", "landxml", "-o", path, source)
                self.check(ET.parse(path).getroot(), survey_json(source))

    def check(self, root, survey):
        self.assertEqual(root.tag, "{%s}LandXML" % NS["x"])
        for required in ("version", "date", "time"):
            self.assertIn(required, root.attrib)
        self.assertEqual(root.get("version"), "1.2")
        metric = root.find("x:Units/x:Metric", NS)
        self.assertIsNotNone(metric)
        for required in ("areaUnit", "linearUnit", "volumeUnit", "temperatureUnit", "pressureUnit"):
            self.assertIn(required, metric.attrib)
        self.assertEqual(metric.get("linearUnit"), "meter")
        self.assertEqual(metric.get("angularUnit"), "decimal degrees")

        surveys = root.findall("x:Survey", NS)
        self.assertEqual(len(surveys), len(survey["files"]))
        for element, file in zip(surveys, survey["files"]):
            self.assertEqual(element.find("x:SurveyHeader", NS).get("name"), file["name"])
            points = {}
            for point in element.iter("{%s}CgPoint" % NS["x"]):
                values = [float(v) for v in point.text.split()]
                points.setdefault(point.get("name"), []).append((values, point.get("desc"), point.get("code")))
            for item in file["points"] + file["stations"]:
                if "e" not in item:
                    continue
                wanted = [item["n"], item["e"]] + ([item["z"]] if "z" in item else [])
                found = [p for p in points.get(item["name"], []) if p[0] == wanted]
                self.assertTrue(found, f"{item['name']} {wanted} in {points.get(item['name'])}")
                self.assertEqual(found[0][1], "source: " + item["source"])

            setups = element.findall("x:InstrumentSetup", NS)
            self.assertEqual(len({s.get("id") for s in setups}), len(setups))
            sights = []
            for setup in setups:
                self.assertIsNotNone(setup.find("x:InstrumentPoint", NS))
                for observation in setup.findall("x:RawObservation", NS):
                    sights.append((setup.get("stationName"), observation))
            self.assertEqual(len(sights), len(file["observations"]))
            fields = {"horizAngle": "first_angle", "zenithAngle": "second_angle",
                      "slopeDistance": "first_distance", "horizDistance": "second_distance"}
            for (station, observation), expected in zip(sights, file["observations"]):
                self.assertEqual(station, expected.get("station"))
                target = observation.find("x:TargetPoint", NS)
                self.assertEqual(target.get("pntRef"), expected["target"])
                self.assertEqual(target.get("code"), expected.get("code"))
                for attribute, field in fields.items():
                    value = observation.get(attribute)
                    self.assertEqual(None if value is None else float(value), expected.get(field), attribute)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("--tsimport", "--examples", "--work"):
        parser.add_argument(name, required=True, type=os.path.abspath)
    ARGS, rest = parser.parse_known_args()
    if ezdxf is None:
        print("ezdxf is missing: bash scripts/setup.sh all", file=sys.stderr)
        return 77
    os.makedirs(ARGS.work, exist_ok=True)
    result = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
