@echo off
rem Shows traverse.txt, the sample beside this file, as a table. Double-click it.
"%~dp0..\tsimport.exe" "%~dp0traverse.txt"
echo.
pause
