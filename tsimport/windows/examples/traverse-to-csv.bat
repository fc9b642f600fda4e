@echo off
rem Writes traverse.csv beside traverse.txt, one row per point and station. Double-click it.
"%~dp0..\tsimport.exe" --format csv -o "%~dp0traverse.csv" "%~dp0traverse.txt"
if errorlevel 1 (
    echo tsimport could not write traverse.csv: see the message above.
) else (
    echo Written: %~dp0traverse.csv
)
echo.
pause
