"""Certificates for one run, made with openssl: a trusted CA with a localhost server
certificate, and an untrusted CA with another localhost certificate."""
import pathlib
import subprocess


def _run(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True, timeout=60)


def _ca(d: pathlib.Path, name: str, cn: str):
    _run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "2",
         "-keyout", str(d / f"{name}.key"), "-out", str(d / f"{name}.pem"), "-subj", f"/CN={cn}",
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    _run("x509", "-in", str(d / f"{name}.pem"), "-outform", "der", "-out", str(d / f"{name}.der"))


def _leaf(d: pathlib.Path, ca: str, name: str):
    ext = d / f"{name}.ext"
    ext.write_text("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
                   "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost\n")
    _run("req", "-newkey", "rsa:2048", "-nodes", "-sha256", "-keyout", str(d / f"{name}.key"),
         "-out", str(d / f"{name}.csr"), "-subj", "/CN=localhost")
    _run("x509", "-req", "-in", str(d / f"{name}.csr"), "-CA", str(d / f"{ca}.pem"), "-CAkey",
         str(d / f"{ca}.key"), "-CAcreateserial", "-days", "2", "-sha256", "-extfile", str(ext),
         "-out", str(d / f"{name}.pem"))


def make(directory) -> dict:
    d = pathlib.Path(directory)
    d.mkdir(parents=True, exist_ok=True)
    _ca(d, "ca", "Quillet Test CA")
    _leaf(d, "ca", "server")
    _ca(d, "rogue", "Quillet Untrusted CA")
    _leaf(d, "rogue", "rogue-server")
    return {"ca_der": d / "ca.der", "cert": d / "server.pem", "key": d / "server.key",
            "rogue_cert": d / "rogue-server.pem", "rogue_key": d / "rogue-server.key"}


def make_trusted(ctx, state) -> dict:
    """Makes the case's certificates (kept in state["certs"]) and trusts their CA in the prefix
    until untrust(ctx, state)."""
    state["certs"] = made = make(ctx.out / "certs")
    ctx.tool("trust_ca", "add", ctx.winpath(made["ca_der"]))
    state["trusted"] = True
    return made


def untrust(ctx, state):
    if state.pop("trusted", False):
        ctx.tool("trust_ca", "remove", ctx.winpath(state["certs"]["ca_der"]))
