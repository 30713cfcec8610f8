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
def Halvern_Simulator(base_unit: Any, initial_balance: Any, goal: Any, max_loss: Any) -> str: ...
def Halvern_Percentage(base_unit: Any, initial_balance: Any, goal: Any, max_loss: Any, quiet: object) -> float: ...
def Halvern_Optimal_Base_Unit(
    casino: Any, table: Any, currency: Any, initial_balance: Any, goal: Any, max_loss: Any
) -> tuple[Any, Any]: ...
