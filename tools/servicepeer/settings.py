"""The protocol values the peer shares with the game's development build.

They are read from cmake/BuildSettings.cmake (the `set(NAME "value" CACHE
STRING ...)` lines) at start, so that the peer and the game never drift apart.
"""

import os
import re

_SET_LINE = re.compile(
    r'^\s*set\(\s*([A-Za-z0-9_]+)\s+"((?:[^"\\]|\\.)*)"\s+CACHE\s+STRING\b', re.M)

# Auth strings by endpoint (RankingGetDetail shares RankingGet's).
AUTH_SETTINGS = {
    "AccountLogin": "LUMAVALE_AUTH_ACCOUNT_LOGIN",
    "AccountSave": "LUMAVALE_AUTH_ACCOUNT_SAVE",
    "AccountCreate": "LUMAVALE_AUTH_ACCOUNT_CREATE",
    "GuestAccountCreate": "LUMAVALE_AUTH_GUEST_CREATE",
    "GuestAccountNameRegist": "LUMAVALE_AUTH_GUEST_NAME_REGIST",
    "UsageAgreement": "LUMAVALE_AUTH_USAGE_AGREEMENT",
    "ScoreRegister": "LUMAVALE_AUTH_SCORE_REGISTER",
    "RankingGet": "LUMAVALE_AUTH_RANKING_GET",
    "RankingGetDetail": "LUMAVALE_AUTH_RANKING_GET",
    "PlayBeforeCheck": "LUMAVALE_AUTH_PLAY_BEFORE_CHECK",
    "NameValidity": "LUMAVALE_AUTH_NAME_VALIDITY",
    "TokenIssue": "LUMAVALE_AUTH_TOKEN_ISSUE",
    "GetAutoCreate": "LUMAVALE_AUTH_GET_AUTO_CREATE",
}

# Key texts and the date key's parts.
KEY_SETTINGS = {
    "app_id": "LUMAVALE_APP_ID",
    "handshake_key": "LUMAVALE_WELCOME_KEY",
    "name_check_key": "LUMAVALE_NAME_CHECK_KEY",
    "get_auto_create_key": "LUMAVALE_GET_AUTO_CREATE_KEY",
    "account_reply_key": "LUMAVALE_ACCOUNT_REPLY_KEY",
    "save_data_key": "LUMAVALE_SAVE_DATA_KEY",
    "date_key_format": "LUMAVALE_DATE_KEY_PATTERN",
    "date_key_position": "LUMAVALE_DATE_KEY_POSITION",
    "date_key_letter": "LUMAVALE_DATE_KEY_LETTER",
}


def default_settings_path():
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.normpath(os.path.join(here, "..", "..", "cmake", "BuildSettings.cmake"))


def _unescape(value):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), value)


def parse_cmake_settings(text):
    """Every `set(NAME "value" CACHE STRING ...)` of a CMake file, by name."""
    return {m.group(1): _unescape(m.group(2)) for m in _SET_LINE.finditer(text)}


class SettingsError(Exception):
    pass


class ProtocolSettings:
    """The values by role; raises SettingsError naming what is missing."""

    def __init__(self, values):
        missing = [name for name in list(AUTH_SETTINGS.values()) + list(KEY_SETTINGS.values())
                   if name not in values]
        if missing:
            raise SettingsError("build settings missing: " + ", ".join(sorted(set(missing))))
        self.auth = {endpoint: values[name] for endpoint, name in AUTH_SETTINGS.items()}
        self.app_id = values[KEY_SETTINGS["app_id"]]
        self.handshake_key = values[KEY_SETTINGS["handshake_key"]]
        self.name_check_key = values[KEY_SETTINGS["name_check_key"]]
        self.get_auto_create_key = values[KEY_SETTINGS["get_auto_create_key"]]
        self.account_reply_key = values[KEY_SETTINGS["account_reply_key"]]
        self.save_data_key = values[KEY_SETTINGS["save_data_key"]]
        self.date_key_format = values[KEY_SETTINGS["date_key_format"]]
        try:
            self.date_key_position = int(values[KEY_SETTINGS["date_key_position"]])
        except ValueError:
            raise SettingsError("date key position is not a number") from None
        self.date_key_letter = values[KEY_SETTINGS["date_key_letter"]]
        if len(self.date_key_letter) != 1:
            raise SettingsError("date key letter must be one character")


def load_settings(path=None):
    path = path or default_settings_path()
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise SettingsError("cannot read %s: %s" % (path, e.strerror)) from None
    return ProtocolSettings(parse_cmake_settings(text))
