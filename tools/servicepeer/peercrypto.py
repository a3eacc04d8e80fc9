"""AES-256-CBC under the SHA-256 of a key text, base64 ciphertexts, hex IVs."""

import base64
import binascii
import hashlib
import os
import re
import time

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

_IV_HEX = re.compile(r"^[0-9a-f]{32}$")


class CryptoError(Exception):
    pass


def key_from_text(text):
    """The 32-byte AES key of a key text (its bytes as the game holds them)."""
    if isinstance(text, str):
        text = text.encode("cp932")
    return hashlib.sha256(text).digest()


def new_iv_hex():
    return os.urandom(16).hex()


def iv_from_hex(iv_hex):
    if not isinstance(iv_hex, str) or not _IV_HEX.match(iv_hex):
        raise CryptoError("IV is not 32 lower-case hex digits")
    return bytes.fromhex(iv_hex)


def encrypt(plain, key, iv_hex):
    """Base64 ciphertext of plain (bytes) under key and the IV given as hex."""
    padder = padding.PKCS7(128).padder()
    data = padder.update(plain) + padder.finalize()
    enc = Cipher(algorithms.AES(key), modes.CBC(iv_from_hex(iv_hex))).encryptor()
    return base64.b64encode(enc.update(data) + enc.finalize()).decode("ascii")


def decrypt(cipher_b64, key, iv_hex):
    """Plaintext bytes; CryptoError for bad base64, a bad IV or bad padding."""
    try:
        data = base64.b64decode(cipher_b64, validate=True)
    except (binascii.Error, ValueError):
        raise CryptoError("ciphertext is not base64") from None
    if not data or len(data) % 16:
        raise CryptoError("ciphertext is not whole blocks")
    dec = Cipher(algorithms.AES(key), modes.CBC(iv_from_hex(iv_hex))).decryptor()
    padded = dec.update(data) + dec.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    try:
        return unpadder.update(padded) + unpadder.finalize()
    except ValueError:
        raise CryptoError("padding does not check") from None


def date_key_texts(fmt, position=None, letter=None, now=None):
    """Date key texts the service accepts: today's first, then yesterday's
    (a request built just before local midnight arrives just after it)."""
    now = time.time() if now is None else now
    texts = []
    for t in (now, now - 86400):
        text = time.strftime(fmt, time.localtime(t))
        if len(text.encode("ascii", "replace")) >= 64:
            text = ""
        if position is not None and 0 <= position < len(text):
            text = text[:position] + letter + text[position + 1:]
        if text not in texts:
            texts.append(text)
    return texts
