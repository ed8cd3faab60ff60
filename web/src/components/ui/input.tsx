import type { ComponentProps } from 'react';
import { cn } from '@/lib/utils';

/** A text, number or date field: the native input of the given type. */
export function Input({ className, type, ...props }: ComponentProps<'input'>) {
  return (
    <input
      type={type}
      data-slot="input"
      className={cn(
        'h-9 w-full min-w-0 rounded-md border border-[var(--app-border)] bg-[var(--app-surface)] px-2.5 text-sm text-[var(--app-text)] shadow-xs transition-[color,box-shadow] placeholder:text-muted-foreground disabled:cursor-not-allowed disabled:opacity-50 dark:[color-scheme:dark]',
        className,
      )}
      {...props}
    />
  );
}
