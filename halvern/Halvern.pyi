"""The Halvern roulette strategy: settings, live play and base-unit sizing."""

import json as json
import os as os
import random as random
from os import PathLike
from types import ModuleType
from typing import Any, Protocol

Wheelhand: ModuleType
Live_Graph: ModuleType
test: int

class _Settings(Protocol):
    def get(self, key: str, default: Any, /) -> Any: ...

def read_data_from_file(file_path: str | bytes | PathLike[str] | PathLike[bytes], /) -> Any: ...
def process_halvern_data(data: _Settings, /) -> list[Any]: ...
def Halvern_Strategy(
    casino: Any,
    table: Any,
    currency: Any,
    base_unit: float,
    initial_balance: float,
    goal: float,
    max_loss: float,
    number: Any,
    to_addr: Any,
    version: Any,
    liveStats: Any,
) -> None: ...
