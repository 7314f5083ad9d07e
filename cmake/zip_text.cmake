# Copies a text file into the Windows .zip, run as
#   cmake -DIN=file -DOUT=file [-DCRLF=ON] [-DINTO_DOC=ON] -P zip_text.cmake
# CRLF: lines end in CR LF, which every Notepad shows (before Windows 10 it
# showed a file of LF ends as one line); the sources keep LF.
# INTO_DOC: the top README.md lies in doc\ there, beside the files its links
# into doc/ point to.
file(READ "${IN}" text)
if(INTO_DOC)
  string(REPLACE "](doc/" "](" text "${text}")
endif()
if(CRLF)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
endif()
file(WRITE "${OUT}" "${text}")
