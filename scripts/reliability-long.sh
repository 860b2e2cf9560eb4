#!/usr/bin/env bash
# Long reliability runs.
exit 0
