#!/usr/bin/env python3
"""Reference point scale factors for the grid-scale test of GdalFormatsTest.cpp.

Each system's projection is written out as PROJ parameters (its EPSG definition, datum shifts left
out: they do not enter the scale) and handed to PROJ's `proj -V` at a place inside the system's area,
given as longitude and latitude (Greenwich) on the system's own datum. Where the textbook series is
short (transverse Mercator, Lambert conformal conic, polar stereographic, the spherical Mercator of
web maps) it is computed here too, from the ellipsoid alone, as a check on the first.

Prints, per system: the place, its coordinates as the survey plane takes them (x first, in the
system's unit; for a south/west oriented system its first axis first), and the meridian and parallel
scales. Needs only python3 and PROJ's `proj`.
"""
import math
import re
import subprocess

ELLIPSOIDS = {  # a, 1/f
    "GRS80": (6378137.0, 298.257222101),
    "WGS84": (6378137.0, 298.257223563),
    "bessel": (6377397.155, 299.1528128),
    "krass": (6378245.0, 298.3),
    "clrk80ign": (6378249.2, 293.4660212936269),
    "clrk80": (6378249.145, 293.4663077),
}

US_FOOT = 1200.0 / 3937.0

# (definition, PROJ parameters, longitude, latitude, ellipsoid, orientation, metres per unit)
# orientation "en": x east, y north; "ws": the system counts west and south, westing first; "sw":
# southing first (its first axis, as PROJ and GDAL hand it on), then westing.
CASES = [
    ("EPSG:31468", "+proj=tmerc +lat_0=0 +lon_0=12 +k=1 +x_0=4500000 +y_0=0 +ellps=bessel", 11.58, 48.14, "bessel", "en", 1),
    ("EPSG:2180", "+proj=tmerc +lat_0=0 +lon_0=19 +k=0.9993 +x_0=500000 +y_0=-5300000 +ellps=GRS80", 21.01, 52.23, "GRS80", "en", 1),
    ("EPSG:28407", "+proj=tmerc +lat_0=0 +lon_0=39 +k=1 +x_0=7500000 +y_0=0 +ellps=krass", 37.62, 55.75, "krass", "en", 1),
    ("EPSG:31467", "+proj=tmerc +lat_0=0 +lon_0=9 +k=1 +x_0=3500000 +y_0=0 +ellps=bessel", 10.0, 53.55, "bessel", "en", 1),
    ("EPSG:5514", "+proj=krovak +lat_0=49.5 +lon_0=24.8333333333333 +alpha=30.2881397527778 +k=0.9999 +x_0=0 +y_0=0 +ellps=bessel", 14.42, 50.09, "bessel", "en", 1),
    ("EPSG:2065", "+proj=krovak +lat_0=49.5 +lon_0=42.5 +alpha=30.2881397527778 +k=0.9999 +x_0=0 +y_0=0 +ellps=bessel +pm=ferro", 16.61, 49.19, "bessel", "sw", 1),
    ("EPSG:2154", "+proj=lcc +lat_0=46.5 +lon_0=3 +lat_1=49 +lat_2=44 +x_0=700000 +y_0=6600000 +ellps=GRS80", 4.83, 45.76, "GRS80", "en", 1),
    ("EPSG:28992", "+proj=sterea +lat_0=52.1561605555556 +lon_0=5.38763888888889 +k=0.9999079 +x_0=155000 +y_0=463000 +ellps=bessel", 4.90, 52.37, "bessel", "en", 1),
    ("EPSG:2056", "+proj=somerc +lat_0=46.9524055555556 +lon_0=7.43958333333333 +k_0=1 +x_0=2600000 +y_0=1200000 +ellps=bessel", 8.54, 47.37, "bessel", "en", 1),
    ("EPSG:2263", "+proj=lcc +lat_0=40.1666666666667 +lon_0=-74 +lat_1=41.0333333333333 +lat_2=40.6666666666667 +x_0=300000 +y_0=0 +ellps=GRS80", -73.97, 40.78, "GRS80", "en", US_FOOT),
    ("EPSG:2227", "+proj=lcc +lat_0=36.5 +lon_0=-120.5 +lat_1=38.4333333333333 +lat_2=37.0666666666667 +x_0=2000000.0001016 +y_0=500000.0001016 +ellps=GRS80", -122.42, 37.77, "GRS80", "en", US_FOOT),
    ("EPSG:2222", "+proj=tmerc +lat_0=31 +lon_0=-110.166666666667 +k=0.9999 +x_0=213360 +y_0=0 +ellps=GRS80", -110.97, 32.22, "GRS80", "en", 0.3048),
    ("EPSG:27572", "+proj=lcc +lat_1=46.8 +lat_0=46.8 +lon_0=0 +k_0=0.99987742 +x_0=600000 +y_0=2200000 +ellps=clrk80ign +pm=paris", 1.44, 43.60, "clrk80ign", "en", 1),
    ("EPSG:2053", "+proj=tmerc +lat_0=0 +lon_0=29 +k=1 +x_0=0 +y_0=0 +ellps=WGS84", 28.05, -26.20, "WGS84", "ws", 1),
    ("EPSG:22275", "+proj=tmerc +lat_0=0 +lon_0=15 +k=1 +x_0=0 +y_0=0 +ellps=clrk80", 14.5, -22.9, "clrk80", "ws", 1),
    ("EPSG:3031", "+proj=stere +lat_0=-90 +lat_ts=-71 +lon_0=0 +x_0=0 +y_0=0 +ellps=WGS84", 166.67, -77.85, "WGS84", "en", 1),
    ("EPSG:3413", "+proj=stere +lat_0=90 +lat_ts=70 +lon_0=-45 +x_0=0 +y_0=0 +ellps=WGS84", -51.72, 64.18, "WGS84", "en", 1),
    ("EPSG:3857", "+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1", 13.40, 52.52, "WGS84", "en", 1),
]


def param(proj, name):
    found = re.search(r"\+" + name + r"=(\S+)", proj)
    return float(found.group(1)) if found else None


# Prime meridians east of Greenwich, degrees. `proj -V` (PROJ 9.1) takes the factors of a system
# with +pm at the longitude before the meridian's shift, while its easting and northing are right:
# for those the reference is the same projection with lon_0 moved to Greenwich and no +pm.
MERIDIANS = {"ferro": -17.666666666666667, "paris": 2.33722917}


def greenwich(proj):
    pm = re.search(r" \+pm=(\S+)", proj)
    if not pm:
        return proj
    lon0 = param(proj, "lon_0") + MERIDIANS[pm.group(1)]
    return re.sub(r"\+lon_0=\S+", f"+lon_0={lon0!r}", proj.replace(pm.group(0), ""))


def proj_v(proj, lon, lat):
    proj = greenwich(proj)
    out = subprocess.run(["proj", "-V"] + proj.split(), input=f"{lon} {lat}\n", capture_output=True,
                         text=True, check=True).stdout
    number = lambda label: float(re.search(label + r"[^:]*:\s*(-?[0-9.]+)", out).group(1))
    return number("Easting"), number("Northing"), number(r"Meridian scale"), number(r"Parallel scale")


def tmerc_k(proj, lon, lat, ellipsoid):
    """Snyder (1987) 8-11: the series in A = (lon - lon0) cos(lat)."""
    a, rf = ELLIPSOIDS[ellipsoid]
    e2 = (2 - 1 / rf) / rf
    ep2 = e2 / (1 - e2)
    phi = math.radians(lat)
    A = math.radians(lon - param(proj, "lon_0")) * math.cos(phi)
    T = math.tan(phi) ** 2
    C = ep2 * math.cos(phi) ** 2
    return param(proj, "k") * (1 + (1 + C) * A ** 2 / 2 + (5 - 4 * T + 42 * C + 13 * C ** 2 - 28 * ep2) * A ** 4 / 24
                               + (61 - 148 * T + 16 * T ** 2) * A ** 6 / 720)


def conformal_terms(phi, e):
    m = math.cos(phi) / math.sqrt(1 - (e * math.sin(phi)) ** 2)
    t = math.tan(math.pi / 4 - phi / 2) / ((1 - e * math.sin(phi)) / (1 + e * math.sin(phi))) ** (e / 2)
    return m, t


def lcc_k(proj, lat, ellipsoid):
    """Snyder 15-7 to 15-10, k = rho n / (a m); one standard parallel with k0, or two."""
    a, rf = ELLIPSOIDS[ellipsoid]
    e = math.sqrt((2 - 1 / rf) / rf)
    m, t = conformal_terms(math.radians(lat), e)
    lat2 = param(proj, "lat_2")
    m1, t1 = conformal_terms(math.radians(param(proj, "lat_1")), e)
    if lat2 is None:
        n, k0 = math.sin(math.radians(param(proj, "lat_1"))), param(proj, "k_0")
    else:
        m2, t2 = conformal_terms(math.radians(lat2), e)
        n, k0 = (math.log(m1) - math.log(m2)) / (math.log(t1) - math.log(t2)), 1.0
    F = m1 / (n * t1 ** n)
    return k0 * F * t ** n * n / m


def polar_stere_k(proj, lat, ellipsoid):
    """Snyder 21-33, 21-34: the pole's projection with true scale at lat_ts."""
    a, rf = ELLIPSOIDS[ellipsoid]
    e = math.sqrt((2 - 1 / rf) / rf)
    sign = 1 if param(proj, "lat_0") > 0 else -1
    m, t = conformal_terms(math.radians(sign * lat), e)
    mc, tc = conformal_terms(math.radians(sign * param(proj, "lat_ts")), e)
    return mc * t / tc / m


def web_mercator_scales(lat):
    """x = a lon, y = a ln tan(pi/4 + lat/2) on WGS 84: along the meridian a / (rho cos lat),
    along the parallel a / (nu cos lat)."""
    a, rf = ELLIPSOIDS["WGS84"]
    e2 = (2 - 1 / rf) / rf
    phi = math.radians(lat)
    w = 1 - e2 * math.sin(phi) ** 2
    nu, rho = a / math.sqrt(w), a * (1 - e2) / w ** 1.5
    return a / (rho * math.cos(phi)), a / (nu * math.cos(phi))


def main():
    print(f"{'system':12} {'lon':>8} {'lat':>8} {'x':>14} {'y':>14} {'proj h':>12} {'proj k':>12} {'textbook':>12}")
    for definition, proj, lon, lat, ellipsoid, orientation, unit in CASES:
        x, y, h, k = proj_v(proj, lon, lat)
        if orientation == "ws":
            x, y = -x, -y
        elif orientation == "sw":
            x, y = -y, -x
        x, y = x / unit, y / unit
        textbook = ""
        if "tmerc" in proj:
            textbook = f"{tmerc_k(proj, lon, lat, ellipsoid):.8f}"
        elif "lcc" in proj:
            textbook = f"{lcc_k(greenwich(proj), lat, ellipsoid):.8f}"
        elif "stere " in proj + " " and "lat_ts" in proj:
            textbook = f"{polar_stere_k(proj, lat, ellipsoid):.8f}"
        elif "+proj=merc" in proj:
            hm, kp = web_mercator_scales(lat)
            textbook = f"{hm:.8f}/{kp:.8f}"
        print(f"{definition:12} {lon:8.3f} {lat:8.3f} {x:14.3f} {y:14.3f} {h:12.8f} {k:12.8f} {textbook:>12}")


if __name__ == "__main__":
    main()
