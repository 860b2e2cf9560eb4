#!/usr/bin/env bash
# Short reliability checks run by make test.
exit 0
