"""The peer's test CA and its server certificate for 127.0.0.1 and localhost."""

import datetime
import ipaddress
import os

from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives.asymmetric import padding as asym_padding
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

CA_FILE = "ca.pem"
CA_KEY_FILE = "ca.key"
SERVER_CERT_FILE = "server.pem"
SERVER_KEY_FILE = "server.key"


def _write_private(path, data):
    tmp = path + ".tmp"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def _write_public(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def _key_pem(key):
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


def _now():
    return datetime.datetime.now(datetime.timezone.utc)


def _make_ca():
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    name = x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Lumavale test"),
                      x509.NameAttribute(NameOID.COMMON_NAME, "Lumavale service peer test CA")])
    start = _now() - datetime.timedelta(days=1)
    ski = x509.SubjectKeyIdentifier.from_public_key(key.public_key())
    cert = (x509.CertificateBuilder()
            .subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(start).not_valid_after(start + datetime.timedelta(days=3650))
            .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
            .add_extension(x509.KeyUsage(digital_signature=False, content_commitment=False,
                                         key_encipherment=False, data_encipherment=False,
                                         key_agreement=False, key_cert_sign=True, crl_sign=True,
                                         encipher_only=False, decipher_only=False), critical=True)
            .add_extension(ski, critical=False)
            .sign(key, hashes.SHA256()))
    return key, cert


def _make_server(ca_key, ca_cert):
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    name = x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Lumavale test"),
                      x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")])
    start = _now() - datetime.timedelta(days=1)
    cert = (x509.CertificateBuilder()
            .subject_name(name).issuer_name(ca_cert.subject).public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(start).not_valid_after(start + datetime.timedelta(days=825))
            .add_extension(x509.SubjectAlternativeName([
                x509.IPAddress(ipaddress.ip_address("127.0.0.1")), x509.DNSName("localhost")]),
                critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False,
                                         key_encipherment=True, data_encipherment=False,
                                         key_agreement=False, key_cert_sign=False, crl_sign=False,
                                         encipher_only=False, decipher_only=False), critical=True)
            .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
            .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()),
                           critical=False)
            .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ca_key.public_key()),
                           critical=False)
            .sign(ca_key, hashes.SHA256()))
    return key, cert


def _load(path, loader):
    try:
        with open(path, "rb") as f:
            return loader(f.read())
    except (OSError, ValueError):
        return None


def _still_good(cert, margin_days=7):
    if cert is None:
        return False
    end = cert.not_valid_after.replace(tzinfo=datetime.timezone.utc)
    return end > _now() + datetime.timedelta(margin_days)


def _signed_by(cert, ca_cert):
    if cert is None or cert.issuer != ca_cert.subject:
        return False
    try:
        ca_cert.public_key().verify(cert.signature, cert.tbs_certificate_bytes,
                                    asym_padding.PKCS1v15(), cert.signature_hash_algorithm)
    except InvalidSignature:
        return False
    return True


def ensure_certificates(state_dir):
    """Makes the CA once per state folder (and a new server certificate when the
    old one is missing, foreign or close to its end); returns (cert, key) paths."""
    paths = {n: os.path.join(state_dir, n)
             for n in (CA_FILE, CA_KEY_FILE, SERVER_CERT_FILE, SERVER_KEY_FILE)}
    ca_cert = _load(paths[CA_FILE], x509.load_pem_x509_certificate)
    ca_key = _load(paths[CA_KEY_FILE], lambda b: serialization.load_pem_private_key(b, None))
    if (ca_cert is None or ca_key is None or not _still_good(ca_cert, 30)
            or ca_cert.public_key().public_numbers() != ca_key.public_key().public_numbers()):
        ca_key, ca_cert = _make_ca()
        _write_private(paths[CA_KEY_FILE], _key_pem(ca_key))
        _write_public(paths[CA_FILE], ca_cert.public_bytes(serialization.Encoding.PEM))
        server_cert = None
    else:
        server_cert = _load(paths[SERVER_CERT_FILE], x509.load_pem_x509_certificate)
    server_key = _load(paths[SERVER_KEY_FILE],
                       lambda b: serialization.load_pem_private_key(b, None))
    if (server_cert is None or server_key is None or not _still_good(server_cert)
            or not _signed_by(server_cert, ca_cert)
            or server_cert.public_key().public_numbers()
            != server_key.public_key().public_numbers()):
        server_key, server_cert = _make_server(ca_key, ca_cert)
        _write_private(paths[SERVER_KEY_FILE], _key_pem(server_key))
        _write_public(paths[SERVER_CERT_FILE], server_cert.public_bytes(serialization.Encoding.PEM))
    return paths[SERVER_CERT_FILE], paths[SERVER_KEY_FILE]
