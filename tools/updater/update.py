#!/usr/bin/python3 -I
"""Lumavale's sample updater: what the sample data pack ships as data/update/Update.exe.

The game copies it into its working folder and runs it there by argv (no shell):
    Update.exe /v                    exit code: the version of the data (102)
    Update.exe /c /u <list address>  exit code: 0 up to date, 1 an update was found,
                                     255 (-1) an error
    Update.exe /a <update list> <game pid> <game executable>
                                     after the game has ended: applies the update
                                     list (Update.bat beside it) and starts the
                                     game again when the list says "restart"
The sample data is always up to date, so "/c" answers 0 and its list is empty.
Isolated mode (-I) keeps the working folder's files and the environment out of
the interpreter's module search.
"""
import os
import subprocess
import sys
import time

DATA_VERSION = 102
UP_TO_DATE, FOUND, ERROR = 0, 1, 255
WAIT_FOR_GAME_SECONDS = 30


def check(address):
    if not address.startswith(("https://", "http://")):
        print("Update: not a web address: %r" % address[:80], file=sys.stderr)
        return ERROR
    print("Update: the data is up to date (%s)" % address)
    return UP_TO_DATE


def game_running(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def apply(list_path, pid_text, game):
    try:
        pid = int(pid_text)
    except ValueError:
        return ERROR
    deadline = time.monotonic() + WAIT_FOR_GAME_SECONDS
    while pid > 0 and game_running(pid) and time.monotonic() < deadline:
        time.sleep(0.1)
    try:
        with open(list_path, encoding="cp932") as f:
            lines = [line.strip() for line in f]
    except OSError as e:
        print("Update: cannot read %s: %s" % (list_path, e), file=sys.stderr)
        return ERROR
    restart = False
    for line in lines:
        if not line or line.startswith("#"):
            continue
        if line == "restart":
            restart = True
        else:
            print("Update: instruction not understood: %r" % line[:80], file=sys.stderr)
            return ERROR
    if restart and game:
        subprocess.Popen([game], cwd=os.getcwd(), start_new_session=True,
                         stdin=subprocess.DEVNULL)
    return UP_TO_DATE


def main(args):
    if args == ["/v"]:
        return DATA_VERSION
    if len(args) == 3 and args[:2] == ["/c", "/u"]:
        return check(args[2])
    if len(args) == 4 and args[0] == "/a":
        return apply(args[1], args[2], args[3])
    print("Update: command line not understood", file=sys.stderr)
    return ERROR


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
