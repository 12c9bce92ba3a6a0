"""Throw-away certificates made at test time with the openssl program: a test
CA, leaves it signs for chosen names, and a self-signed leaf nobody trusts."""
import os
import subprocess


def _run(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


class CertAuthority:
    def __init__(self, folder):
        self.folder = str(folder)
        os.makedirs(self.folder, exist_ok=True)
        self.key = os.path.join(self.folder, "ca-key.pem")
        self.cert = os.path.join(self.folder, "ca.pem")
        _run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", self.key, "-out", self.cert, "-days", "2", "-subj", "/CN=Vellomar test CA",
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")

    def leaf(self, name, dns_names):
        """A certificate for the names, signed by the CA: (cert path, key path)."""
        key = os.path.join(self.folder, f"{name}-key.pem")
        csr = os.path.join(self.folder, f"{name}.csr")
        cert = os.path.join(self.folder, f"{name}.pem")
        ext = os.path.join(self.folder, f"{name}.ext")
        with open(ext, "w") as f:
            f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName="
                    + ",".join("DNS:" + n for n in dns_names) + "\n")
        _run("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key, "-out", csr, "-subj", f"/CN={dns_names[0]}")
        _run("x509", "-req", "-in", csr, "-CA", self.cert, "-CAkey", self.key, "-CAcreateserial",
             "-days", "2", "-extfile", ext, "-out", cert)
        return cert, key

    def untrusted(self, name, dns_names):
        """A self-signed certificate for the names that no trust store holds."""
        key = os.path.join(self.folder, f"{name}-key.pem")
        cert = os.path.join(self.folder, f"{name}.pem")
        _run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key, "-out", cert, "-days", "2", "-subj", f"/CN={dns_names[0]}",
             "-addext", "subjectAltName=" + ",".join("DNS:" + n for n in dns_names))
        return cert, key
