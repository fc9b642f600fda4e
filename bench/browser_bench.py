#!/usr/bin/env python3
"""Times the HTML report of large surveys in headless Chromium: the page's first plan, a pan, a
zoom and a filter of the observations, with the report's size beside tsimport's JSON.

Usage: bench/browser_bench.py --tsimport build/bench/tsimport --ts-bench build/bench/bench/ts_bench
                              [--sizes 100000,1000000] [--runs 3] [--dir /tmp]
Needs Debian's chromium, chromium-driver and python3-selenium (scripts/setup.sh all); run it with
/usr/bin/python3. Times are wall-clock medians on a shared machine: read them as orders of size.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

FLAGS = ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--window-size=1400,900", "--force-device-scale-factor=1")

# Runs `action` in the page and waits for the frame after it: the time until the page can paint.
TIMED = """
const done = arguments[arguments.length - 1];
const report = window.surveyReport;
const started = performance.now();
%s
requestAnimationFrame(() => setTimeout(() => done(performance.now() - started), 0));
"""


def measure(driver, page):
    driver.get("file://" + page)
    WebDriverWait(driver, 600).until(lambda d: d.find_element(By.ID, "plan").get_attribute("data-ready") == "true")
    first_plan = driver.execute_script("return window.surveyReport.readyAt();")
    driver.set_script_timeout(600)
    pan = driver.execute_async_script(TIMED % "report.map.panBy([300, 200], {animate: false});")
    zoom = driver.execute_async_script(TIMED % "report.map.zoomIn(1, {animate: false});")
    filtered = driver.execute_async_script(TIMED % """
        document.querySelector('#tabs button[data-table="observations"]').click();
        const box = document.getElementById('filter');
        box.value = '7';
        box.dispatchEvent(new Event('input'));""")
    return first_plan, pan, zoom, filtered


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tsimport", required=True)
    parser.add_argument("--ts-bench", required=True)
    parser.add_argument("--sizes", default="100000,1000000")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--dir", default=tempfile.gettempdir())
    args = parser.parse_args()

    profile = tempfile.mkdtemp(prefix="report-bench-profile-")
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for flag in FLAGS + (f"--user-data-dir={profile}",):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    print(f"{'lines':>10} {'html MB':>8} {'json MB':>8} {'html/json':>9} {'first plan s':>12} {'pan s':>7} "
          f"{'zoom s':>7} {'filter s':>8} {'marks':>9} {'in view':>8}")
    try:
        for lines in (int(size) for size in args.sizes.split(",")):
            survey = os.path.join(args.dir, f"report_bench_{lines}.txt")
            page = os.path.join(args.dir, f"report_bench_{lines}.html")
            json = os.path.join(args.dir, f"report_bench_{lines}.json")
            subprocess.run([args.ts_bench, "generate", str(lines), survey, "1"], check=True, capture_output=True)
            for fmt, out in (("html", page), ("json", json)):
                subprocess.run([args.tsimport, "--settings", os.path.join(args.dir, "none.ini"), "--format", fmt,
                                "-o", out, survey], check=True)
            runs = [measure(driver, page) for _ in range(args.runs)]
            medians = [statistics.median(run[i] for run in runs) / 1000 for i in range(4)]
            marks = driver.execute_script("return window.surveyReport.markCount;")
            in_view = driver.execute_script("return window.surveyReport.stats.inView;")
            html_mb, json_mb = os.path.getsize(page) / 1e6, os.path.getsize(json) / 1e6
            print(f"{lines:>10} {html_mb:>8.1f} {json_mb:>8.1f} {html_mb / json_mb:>9.2f} {medians[0]:>12.2f} "
                  f"{medians[1]:>7.2f} {medians[2]:>7.2f} {medians[3]:>8.2f} {marks:>9} {in_view:>8}", flush=True)
            for path in (survey, page, json):
                os.remove(path)
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    print(f"\nmedians of {args.runs} runs, wall-clock; first plan = from navigation to the plan drawn and the "
          "first table shown;\npan, zoom, filter = from the call to the next frame (zoom after the pan, "
          "so in view of the plan's middle)")


if __name__ == "__main__":
    main()
