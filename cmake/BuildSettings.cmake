# Build settings with their development values. Release builds override them
# on the command line (-DLUMAVALE_...=...); they never appear in game logic.

# Archive key: decimal text joined from the integer parts of these expressions.
set(LUMAVALE_ARCHIVE_KEY_EXPR1 "(3171.0 * 2.75)" CACHE STRING "archive key, first expression")
set(LUMAVALE_ARCHIVE_KEY_EXPR2 "(86.5 * 412.25)" CACHE STRING "archive key, second expression")
set(LUMAVALE_ARCHIVE_KEY_EXPR3 "(1009.0 / 0.125)" CACHE STRING "archive key, third expression")
# Key string an archive uses when the game sets none: 8 capital letters.
set(LUMAVALE_ARCHIVE_DEFAULT_KEY "LUMAVKEY" CACHE STRING "default archive key string")
