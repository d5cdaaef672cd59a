"""The registry of steps that a row of a table names."""


# ---------------------------------------------------------------------------------------------
# The registry of steps. A step is a tuple: its name, then its arguments; Step registers the
# function that plays it, called as function(run, *arguments). A step that may come once the
# viewer has ended says so with after_end.

STEPS = {}


def step(name, after_end=False):
    def register(function):
        if name in STEPS:
            raise ValueError(f"the step {name} is registered twice")
        STEPS[name] = (function, after_end)
        return function
    return register
