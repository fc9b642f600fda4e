@echo off
rem Writes traverse.csv beside traverse.txt, one row per point and station. Double-click it.
rem The folder is named once, always in quotes and outside ( ) blocks: Explorer names a second
rem download "... (1)", and an unquoted ")" would end a block early.
setlocal
set "here=%~dp0"
"%here%..\tsimport.exe" --format csv -o "%here%traverse.csv" "%here%traverse.txt"
if errorlevel 1 goto failed
echo Written: "%here%traverse.csv"
goto done
:failed
echo tsimport could not write traverse.csv: see the message above.
:done
echo.
pause
