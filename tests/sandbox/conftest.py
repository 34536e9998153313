"""The sandbox's own tests: the sandbox started and reset as for the
end-to-end suite, whose fixtures and helpers (tests/e2e) are used here."""

import importlib.util
import sys
from pathlib import Path

E2E = Path(__file__).resolve().parents[1] / "e2e"
if str(E2E) not in sys.path:
    sys.path.insert(0, str(E2E))

_spec = importlib.util.spec_from_file_location("e2e_conftest", E2E / "conftest.py")
_e2e = importlib.util.module_from_spec(_spec)
sys.modules["e2e_conftest"] = _e2e
_spec.loader.exec_module(_e2e)

globals().update({name: value for name, value in vars(_e2e).items() if not name.startswith("__")})
