# Build settings with their development values. Release builds override them
# on the command line (-DLUMAVALE_...=...); they never appear in game logic.

# Archive key: decimal text joined from the integer parts of these expressions.
set(LUMAVALE_ARCHIVE_KEY_EXPR1 "(3171.0 * 2.75)" CACHE STRING "archive key, first expression")
set(LUMAVALE_ARCHIVE_KEY_EXPR2 "(86.5 * 412.25)" CACHE STRING "archive key, second expression")
set(LUMAVALE_ARCHIVE_KEY_EXPR3 "(1009.0 / 0.125)" CACHE STRING "archive key, third expression")
# Key string an archive uses when the game sets none: 8 capital letters.
set(LUMAVALE_ARCHIVE_DEFAULT_KEY "LUMAVKEY" CACHE STRING "default archive key string")

# ---- Game services: product id, service addresses, protocol secrets --------------
# Application identifier sent in the start-up handshake: 14 letters, digits or hyphens.
set(LUMAVALE_APP_ID "LUMAVALE-DEV01" CACHE STRING "application identifier")
# Scheme, host and port of the account service; "/api/game/" is added by the game.
set(LUMAVALE_API_BASE "https://127.0.0.1:8443" CACHE STRING "account service origin")
# Scheme, host and port of the web site (account settings, terms of use).
set(LUMAVALE_WEB_BASE "https://127.0.0.1:8443" CACHE STRING "web site origin")
# Scheme, host and port of the maintenance page; "/maintenance" is added by the game.
set(LUMAVALE_MAINTENANCE_BASE "https://127.0.0.1:8443" CACHE STRING "maintenance page origin")
# CA bundle that verifies the service peer; empty uses the system's trust store.
set(LUMAVALE_CA_FILE "" CACHE STRING "CA bundle for the service peer")
# Silence from the server that ends one HTTP exchange, seconds.
set(LUMAVALE_HTTP_TIMEOUT_SECONDS "30" CACHE STRING "HTTP time-out, seconds")
set(LUMAVALE_HTTP_CONNECT_TIMEOUT_SECONDS "10" CACHE STRING "HTTP connect time-out, seconds")
# Longest one HTTP exchange may last from start to end, however steadily the server sends.
set(LUMAVALE_HTTP_DEADLINE_SECONDS "120" CACHE STRING "HTTP deadline of one exchange, seconds")
# Auth strings of the service requests (ASCII letters and digits, the service holds the same).
set(LUMAVALE_AUTH_RANKING_GET "rGt7Kp2q" CACHE STRING "auth: RankingGet, RankingGetDetail")
set(LUMAVALE_AUTH_USAGE_AGREEMENT "uAg4Wm9x3" CACHE STRING "auth: UsageAgreement")
set(LUMAVALE_AUTH_SCORE_REGISTER "sRg8Nd5v" CACHE STRING "auth: ScoreRegister")
set(LUMAVALE_AUTH_ACCOUNT_SAVE "aSv3Hq7z" CACHE STRING "auth: AccountSave")
set(LUMAVALE_AUTH_ACCOUNT_LOGIN "aLg6Tb1m" CACHE STRING "auth: AccountLogin")
set(LUMAVALE_AUTH_ACCOUNT_CREATE "aCr2Yf8k" CACHE STRING "auth: AccountCreate")
set(LUMAVALE_AUTH_GUEST_CREATE "gCr9Lw4e" CACHE STRING "auth: GuestAccountCreate")
set(LUMAVALE_AUTH_GUEST_NAME_REGIST "gNr5Xs2j" CACHE STRING "auth: GuestAccountNameRegist")
set(LUMAVALE_AUTH_PLAY_BEFORE_CHECK "pBc7Ru3d" CACHE STRING "auth: PlayBeforeCheck")
set(LUMAVALE_AUTH_NAME_VALIDITY "nVd4Ga8" CACHE STRING "auth: NameValidity")
set(LUMAVALE_AUTH_GET_AUTO_CREATE "gAc1Pe6Vn0" CACHE STRING "auth: GetAutoCreate")
set(LUMAVALE_AUTH_TOKEN_ISSUE "tIs8Mc2h" CACHE STRING "auth: TokenIssue")
# Key texts: their SHA-256 digests are AES-256 keys.
set(LUMAVALE_GET_AUTO_CREATE_KEY "kGa5Zt9Qw" CACHE STRING "key text of GetAutoCreate")
set(LUMAVALE_LOGIN_KEY_PASSPHRASE "LvLoginKey7Rb" CACHE STRING "pass phrase of the auto-login file")
# AES-128 key of the block helper and the initial block state (16 bytes each, hex).
set(LUMAVALE_IV_GENERATOR_KEY_HEX "6c756d6176616c652d69762d6b657931" CACHE STRING "block helper key, hex")
set(LUMAVALE_IV_GENERATOR_STATE_HEX "3f1a9c07d2e84b5661f0ab39c4d7e218" CACHE STRING "block helper initial state, hex")
# ---- Online service client: key texts and the date key --------------------------
# Key text of the start-up handshake: 97 ASCII letters and digits.
set(LUMAVALE_WELCOME_KEY "xDmnRSQsfyXDyszdMRwNx9F4DTFj727rwZtUV2N7GxinoTCN6rHCiJmtKNjQVatYSU4tZk3CmOy9b35dLBfoJbyzwwa29Sz2R" CACHE STRING "key text of WelcomeGate")
# Key text of the name check: 13 ASCII capitals and digits.
set(LUMAVALE_NAME_CHECK_KEY "RP7KKGFXSKY8E" CACHE STRING "key text of NameValidity")
# Key text of the AccountCreate and GuestAccountCreate answers: 95 ASCII letters and digits.
set(LUMAVALE_ACCOUNT_REPLY_KEY "IN0YBvajnYyboirVRAAq2MBv9qVaMucaMM0yua8pJAIvJ8w5Z0HydjXv3H0h6vasMpWxPySKGuy1V5SNMhVSofGdeJB9Tqc" CACHE STRING "key text of the account-creation answers")
# Key text of the save blob inside requests and answers: 100 ASCII letters and digits.
set(LUMAVALE_SAVE_DATA_KEY "Ol8XulFy4dSdxManWwOokllWIksBvXxWP2g1HFK2QtaA5fiw7tBzmx0ZMjjW9CkaPPT499tZQsLsSOQ4U6jBvHvezDmQA8JTLrcA" CACHE STRING "key text of the save blob")
# Date key: the local date through this strftime pattern (18 characters, numeric conversions
# only, C locale); AccountLogin replaces the character at the 0-based position with the letter.
set(LUMAVALE_DATE_KEY_PATTERN "%Y%d%m%j%y%u%m%d%Y" CACHE STRING "date key pattern")
set(LUMAVALE_DATE_KEY_POSITION "7" CACHE STRING "date key: position of the replaced character")
set(LUMAVALE_DATE_KEY_LETTER "K" CACHE STRING "date key: the capital letter put there")
# The HTTP client unit holds no game texts, and the client library's headers
# (<chrono>) need an execution character set that has the micro sign. The
# library's stream templates cross its shared object's type boundary, which the
# vptr check cannot follow.
set(LUMAVALE_HTTP_CLIENT_OPTIONS)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND LUMAVALE_HTTP_CLIENT_OPTIONS -fexec-charset=UTF-8)
endif()
if(LUMAVALE_SANITIZE)
  list(APPEND LUMAVALE_HTTP_CLIENT_OPTIONS -fno-sanitize=vptr)
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/online/HttpClient.cpp PROPERTIES
  COMPILE_OPTIONS "${LUMAVALE_HTTP_CLIENT_OPTIONS}")
# ---- Replays -------------------------------------------------------------------
# Pass phrase of the replay files: 99 ASCII letters and digits; its SHA-256 keys them.
set(LUMAVALE_REPLAY_PASSPHRASE "qzWK1TBvgS8qw4Vl3LEB76zhE8NFvgXgfWaTSJB8iApDYPQhBBdMdCksH40Q4glqDT71M4uhl8Hbpr9Vr9JxCWG22M8wWWxDVcX" CACHE STRING "pass phrase of the replay files")
# ---- Updater -------------------------------------------------------------------
# SHA-256 digests (lower-case hex, ',' between several) of the updater programs the title
# screen may run. Empty: the digest of the sample data's own updater, tools/updater/update.py.
set(LUMAVALE_UPDATER_SHA256 "" CACHE STRING "accepted SHA-256 digests of the updater")
if(LUMAVALE_UPDATER_SHA256)
  set(LUMAVALE_UPDATER_SHA256_ACCEPTED "${LUMAVALE_UPDATER_SHA256}")
else()
  file(SHA256 ${CMAKE_SOURCE_DIR}/tools/updater/update.py LUMAVALE_UPDATER_SHA256_ACCEPTED)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_SOURCE_DIR}/tools/updater/update.py)
endif()
