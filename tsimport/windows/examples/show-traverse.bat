@echo off
rem Shows traverse.txt, the sample beside this file, as a table. Double-click it.
setlocal
set "here=%~dp0"
"%here%..\tsimport.exe" "%here%traverse.txt"
echo.
pause
