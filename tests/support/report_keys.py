"""The keys of a JSON report (tools/tarnelcpu/report/keys.h holds the same
list for the C++ programs), grouped by the type of their values, and the
eleven export names in ordinal order. Every test script takes them from here.
"""

# In the order the tool's report prints them. The C++ test hosts print all
# but the last, "schemaVersion" (the layout version of the tool's report,
# which tools/tarnelcpu/doc/schema.json describes).
KEYS = [
    "CPU_GetVendor",
    "CPU_GetProcessorSignature",
    "CPU_GetProcessorType",
    "CPU_GetProcessorFamily",
    "CPU_GetProcessorModel",
    "CPU_GetProcessorStepping",
    "CPU_GetProcessorFeatures",
    "CPU_GetMMXSupport",
    "CPU_Get3DNowSupport",
    "CPU_GetProcessorName",
    "CPU_GetProcessorNameWithSuffixes",
    "CPU_GetProcessorSpeed",
    "SignatureModelField",
    "schemaVersion",
]
# What a host prints, and what comparisons of a host with the tool compare.
HOST_KEYS = [key for key in KEYS if key != "schemaVersion"]

STRING_KEYS = ["CPU_GetVendor", "CPU_GetProcessorName", "CPU_GetProcessorNameWithSuffixes"]
SIGNED_KEYS = ["CPU_GetProcessorSpeed"]
UNSIGNED_KEYS = [key for key in KEYS if key not in STRING_KEYS + SIGNED_KEYS]
# What the eleven exports report: every key but the model field and the version.
EXPORT_KEYS = [key for key in HOST_KEYS if key != "SignatureModelField"]
# Shown in hexadecimal in messages.
BIT_FIELD_KEYS = ["CPU_GetProcessorSignature", "CPU_GetProcessorFeatures", "CPU_GetMMXSupport", "CPU_Get3DNowSupport"]

# The export table: names in ascending byte order, which is ordinal order.
EXPORT_NAMES = [
    "CPU_Get3DNowSupport",
    "CPU_GetMMXSupport",
    "CPU_GetProcessorFamily",
    "CPU_GetProcessorFeatures",
    "CPU_GetProcessorModel",
    "CPU_GetProcessorName",
    "CPU_GetProcessorSignature",
    "CPU_GetProcessorSpeed",
    "CPU_GetProcessorStepping",
    "CPU_GetProcessorType",
    "CPU_GetVendor",
]
SHARED_ENTRY = ("CPU_GetProcessorFamily", "CPU_GetProcessorModel")  # ordinals 3 and 5
